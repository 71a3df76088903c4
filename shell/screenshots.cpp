#include "shell/screenshots.h"

#include "data/store.h"
#include "shell/login.h"
#include "shell/mainwindow.h"
#include "shell/splash.h"
#include "toolkit/screens.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <iostream>

namespace torvane::shell {

namespace {
const QSize windowSize(1280, 800);

bool save(QWidget *window, const QString &path)
{
    window->showNormal();
    window->resize(windowSize);
    QApplication::processEvents();
    return window->grab().save(path);
}
} // namespace

int saveScreenshots(const QString &folder)
{
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir().mkpath(folder)) {
        std::cerr << "Cannot write to " << folder.toStdString() << '\n';
        return 1;
    }
    data::setDatabaseOverride(scratch.filePath(QStringLiteral("database1.sqlite")));
    data::setSettingsOverride(scratch.filePath(QStringLiteral("torvane.ini")));
    const QDir out(folder);
    bool ok = save(&toolkit::show<Form1>(), out.filePath(QStringLiteral("login.png")));

    Loading &splash = toolkit::show<Loading>();
    for (int tick = 0; tick < 15; ++tick)
        splash.Timer1_Timer();
    ok &= save(&splash, out.filePath(QStringLiteral("splash.png")));
    toolkit::hide(&splash);

    MDIForm1 &main = toolkit::show<MDIForm1>();
    ok &= save(&main, out.filePath(QStringLiteral("main.png")));

    // Children of the main window are pictured inside it; the others on their own.
    for (const char *screen : {"Form5", "Form4", "fees", "Form7", "Form3", "Form2", "Form6"}) {
        const QString name = QString::fromLatin1(screen);
        toolkit::show(name);
        QWidget *shown = &main;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == name && window->isVisible())
                shown = window;
        ok &= save(shown, out.filePath(name + QStringLiteral(".png")));
    }
    return ok ? 0 : 1;
}

} // namespace torvane::shell
