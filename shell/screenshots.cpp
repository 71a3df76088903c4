#include "shell/screenshots.h"

#include "data/store.h"
#include "shell/login.h"
#include "shell/mainwindow.h"
#include "shell/report.h"
#include "shell/splash.h"
#include "toolkit/painted.h"
#include "toolkit/screens.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>

#include <functional>
#include <iostream>

namespace torvane::shell {

namespace {
const QSize windowSize(1280, 800);
// Where a framed window is pictured, clear of the screen's edges.
const QPoint framedAt(40, 40);

// The screen called name that is on show, or nullptr.
QWidget *shownScreen(const QString &name)
{
    for (QWidget *widget : QApplication::allWidgets())
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    return nullptr;
}

// Walks the operator's way through every screen, with a throwaway database and settings and
// without checking a password, and calls visit with each screen and its name as it is shown;
// stops at the first visit that fails.
bool visitEveryScreen(const std::function<bool(QWidget *, const QString &)> &visit)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    data::setDatabaseOverride(scratch.filePath(QStringLiteral("database1.sqlite")));
    data::setSettingsOverride(scratch.filePath(QStringLiteral("torvane.ini")));
    Form1 &login = toolkit::show<Form1>();
    if (!visit(&login, QStringLiteral("login")))
        return false;

    // As a successful login does.
    Loading &splash = toolkit::show<Loading>();
    toolkit::hide(&login);
    for (int tick = 0; tick < Loading::ticksToFull * 3 / 5; ++tick) // pictured at 60
        splash.Timer1_Timer();
    if (!visit(&splash, QStringLiteral("splash")))
        return false;
    // The splash opens the main window when it is full.
    for (int tick = 0; splash.isVisible() && tick < Loading::ticksToFull; ++tick)
        splash.Timer1_Timer();
    MDIForm1 *main = toolkit::instance<MDIForm1>();
    if (!main || !visit(main, QStringLiteral("main")))
        return false;

    // The menu in its order; the bill is opened from the fee screen and closed again, the
    // report stays open beside the main window as its button leaves it.
    const auto open = [&](void (MDIForm1::*command)(), const char *screen) {
        (main->*command)();
        QWidget *shown = shownScreen(QString::fromLatin1(screen));
        return shown && visit(shown, QString::fromLatin1(screen));
    };
    if (!open(&MDIForm1::MnuTrainner_Click, "Form4") || !open(&MDIForm1::MnuMember_Click, "Form5")
        || !open(&MDIForm1::MnuEquipments_Click, "Form7")
        || !open(&MDIForm1::MnuFees_Click, "fees"))
        return false;
    toolkit::show(QStringLiteral("Form6")); // as the fee screen's Bill button does
    QWidget *bill = shownScreen(QStringLiteral("Form6"));
    if (!bill || !visit(bill, QStringLiteral("Form6")))
        return false;
    toolkit::hide(bill); // as the bill's Cancel button does
    if (!open(&MDIForm1::Report_Click, "Form2"))
        return false;
    toolkit::instance<Form2>()->Command1_Click(); // back to the main window
    return open(&MDIForm1::MnuAbout_Click, "Form3");
}
} // namespace

int saveScreenshots(const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        std::cerr << "Cannot write to " << folder.toStdString() << '\n';
        return 1;
    }
    const QDir out(folder);
    // Screens inside the main window are pictured in it; the others on their own.
    // On a real display the picture is taken off the screen, with the frame, title and icon
    // the window manager gives the window; offscreen there is the window alone.
    const bool onDisplay = QGuiApplication::platformName() != QLatin1String("offscreen");
    const bool ok = visitEveryScreen([&](QWidget *screen, const QString &name) {
        QWidget *window = screen->window();
        window->showNormal();
        window->setFixedSize(windowSize); // whatever size the window keeps of its own
        QApplication::processEvents();
        const QString file = out.filePath(name + QStringLiteral(".png"));
        if (!onDisplay)
            return window->grab().save(file);
        window->move(framedAt);
        window->raise();
        window->activateWindow();
        // The window manager answers in its own time: the window is pictured once it has the
        // size asked for and it and its frame have been drawn.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 3000
            && (window->isMaximized() || window->size() != windowSize
                || settling.elapsed() < 700)) {
            if (window->isMaximized())
                window->showNormal();
            window->setFixedSize(windowSize);
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const QRect frame = window->frameGeometry();
        return window->screen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(file);
    });
    return ok ? 0 : 1;
}

int openEveryScreen()
{
    return visitEveryScreen(
               [](QWidget *screen, const QString &) { return toolkit::waitUntilPainted(screen); })
        ? 0
        : 1;
}

} // namespace torvane::shell
