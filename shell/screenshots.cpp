#include "shell/screenshots.h"

#include "data/bulk.h"
#include "data/store.h"
#include "data/tables.h"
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
#include <QTabWidget>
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

// A small club with a year of fee payments, so the report's pages have something to show: some
// members paid up, some due or overdue, one who never paid.
void fillSampleClub(const QString &location)
{
    const QStringList names {QStringLiteral("Asha Rao"), QStringLiteral("Ravi Kumar"),
        QStringLiteral("Meera Nair"), QStringLiteral("John Dsouza"), QStringLiteral("Priya Shah"),
        QStringLiteral("Arjun Mehta"), QStringLiteral("Kavya Iyer"), QStringLiteral("Sam Thomas")};
    const QDate today = QDate::currentDate();
    data::BulkSession club(location);
    club.beginWrite();
    qint64 key = 0;
    for (const QString &name : names) {
        ++key;
        club.insert(data::memberTable(),
            {key, 1, {key, name, QStringLiteral("Club Road"), 70.0, QString(), 30}});
    }
    club.finishInserts(data::memberTable());
    qint64 fee = 0;
    const auto pay = [&](qint64 member, const QDate &day, const char *period, qint64 hundredths) {
        club.insert(data::feesTable(),
            {++fee, 1,
                {member, names.at(member - 1), hundredths, QString::fromLatin1(period),
                    day.toString(Qt::ISODate)}});
    };
    for (int month = 11; month >= 0; --month) {
        const QDate day = today.addMonths(-month);
        for (qint64 member = 1; member <= 5; ++member) {
            // Members joined over the year; the fourth stopped paying, the fifth pays late in
            // the month, so its cover ends within the week.
            if (member + month < 13 && (member != 4 || month >= 2))
                pay(member, day.addDays(member == 5 ? -26 : -int(member)), "Monthly", 150000);
        }
    }
    pay(6, today.addMonths(-13), "Yearly", 1500000);
    pay(7, today.addMonths(-10), "Yearly", 1500000);
    club.finishInserts(data::feesTable());
    club.commit();
}

// Walks the operator's way through every screen, with a throwaway database and settings and
// without checking a password, and calls visit with each screen and its name as it is shown;
// stops at the first visit that fails. With sample, the database holds a small club's records.
bool visitEveryScreen(
    const std::function<bool(QWidget *, const QString &)> &visit, bool sample = false)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    data::setDatabaseOverride(scratch.filePath(QStringLiteral("database1.sqlite")));
    data::setSettingsOverride(scratch.filePath(QStringLiteral("torvane.ini")));
    if (sample)
        fillSampleClub(data::databaseLocation().text());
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
    // The report's other pages, as their tabs show them.
    Form2 *report = toolkit::instance<Form2>();
    auto *pages = report->findChild<QTabWidget *>(QStringLiteral("pages"));
    for (int page = 1; pages && page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        if (!visit(report, QStringLiteral("Form2-") + pages->widget(page)->objectName()))
            return false;
    }
    if (pages)
        pages->setCurrentIndex(0);
    report->Command1_Click(); // back to the main window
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
    const bool ok = visitEveryScreen(
        [&](QWidget *screen, const QString &name) {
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
        },
        true);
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
