/*
 * Drives the shell through its menu, login and splash as an operator would, and checks which
 * windows end up visible. Each test makes its own testing::Desk before it touches a window, then
 * triggers menu actions by name and reads the outcome from the widgets. The toolkit holds one
 * shared instance of a screen, so the tests compare pointers to show that a command returned the
 * same screen rather than a second one. shell::install() runs once before them all.
 */
#include "billing/bill.h"
#include "core/version.h"
#include "screens/equipment.h"
#include "screens/fees.h"
#include "screens/member.h"
#include "screens/trainer.h"
#include "shell/about.h"
#include "shell/login.h"
#include "shell/mainwindow.h"
#include "shell/report.h"
#include "shell/shell.h"
#include "shell/splash.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace torvane;
using testing::control;

namespace {
// The main window as the splash leaves it: shown once, then left to the menu commands.
shell::MDIForm1 &mainWindow()
{
    // Shows the window only when no instance exists. Report leaves the main window hidden, and a
    // lookup that showed it again would spoil the isVisible() checks that follow.
    shell::MDIForm1 *main = toolkit::instance<shell::MDIForm1>();
    return main ? *main : toolkit::show<shell::MDIForm1>();
}

// Chooses a menu command the way the menu bar does.
void choose(const QString &command)
{
    // Calls mainWindow() first, so the first command in a test also brings up the main window.
    control<QAction>(mainWindow(), command)->trigger();
}

// The one widget with this name, or nullptr.
QWidget *screenNamed(const QString &name)
{
    QWidget *found = nullptr;
    for (QWidget *widget : QApplication::allWidgets())
        if (widget->objectName() == name) {
            // allWidgets() includes hidden widgets, so a duplicate is caught even if it was never
            // shown. Stopping here is what lets the tests treat the returned pointer as the only
            // screen of that name.
            if (found)
                qFatal("two screens are called %s", qPrintable(name));
            found = widget;
        }
    return found;
}

QImage pictureOf(const QIcon &icon)
{
    // One size and one pixel format for every icon, because QImage equality also depends on both.
    // An icon without any picture gives a null image here.
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool isInsideMainWindow(QWidget *screen)
{
    // The workspace lists QMdiSubWindow frames, not the screens themselves, so the comparison has
    // to go through widget().
    for (QMdiSubWindow *child : mainWindow().workspace()->subWindowList())
        if (child->widget() == screen)
            return true;
    return false;
}
} // namespace

// The class has Q_OBJECT inside a .cpp file, so the generated moc file must be included at the end
// of this one.
class NavigationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::install(); }

    void eachCommandOpensItsScreen_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("screen");
        // This flag serves two checks: whether the screen sits in the workspace, and whether the
        // main window is still visible afterwards. Only the report row is false, as it opens on
        // its own and hides the main window.
        QTest::addColumn<bool>("insideMainWindow");
        QTest::newRow("trainer") << "MnuTrainner"
                                 << "Form4" << true;
        QTest::newRow("member") << "MnuMember"
                                << "Form5" << true;
        QTest::newRow("equipment") << "MnuEquipments"
                                   << "Form7" << true;
        QTest::newRow("fees") << "MnuFees"
                              << "fees" << true;
        QTest::newRow("about") << "MnuAbout"
                               << "Form3" << true;
        QTest::newRow("report") << "Report"
                                << "Form2" << false;
    }

    void eachCommandOpensItsScreen()
    {
        QFETCH(QString, command);
        QFETCH(QString, screen);
        QFETCH(bool, insideMainWindow);
        testing::Desk desk;
        choose(command);
        QWidget *opened = screenNamed(screen);
        QVERIFY(opened);
        QVERIFY(opened->isVisible());
        QCOMPARE(isInsideMainWindow(opened), insideMainWindow);
        QCOMPARE(mainWindow().isVisible(), insideMainWindow);
        // Opening a screen must not raise a message, even on the Desk's untouched data.
        QVERIFY(desk.prompts.isEmpty());

        // Choosing it again brings back the same screen, nothing new.
        choose(command);
        QCOMPARE(screenNamed(screen), opened);
        QVERIFY(opened->isVisible());
    }

    void childrenOpenTogetherKeepTheirBoxes()
    {
        testing::Desk desk;
        choose(QStringLiteral("MnuMember"));
        auto *member = toolkit::instance<screens::Form5>();
        control<QLineEdit>(*member, QStringLiteral("Text2"))->setText(QStringLiteral("Asha"));
        choose(QStringLiteral("MnuTrainner"));
        auto *trainer = toolkit::instance<screens::Form4>();
        control<QLineEdit>(*trainer, QStringLiteral("Text2"))->setText(QStringLiteral("Ravi"));
        // Member is already open behind Trainer, so this must activate the existing child. The
        // count below stays at 2 and the active child becomes Member, with the typed text still in
        // both screens.
        choose(QStringLiteral("MnuMember"));

        QCOMPARE(mainWindow().workspace()->subWindowList().size(), 2);
        QCOMPARE(mainWindow().workspace()->activeSubWindow()->widget(), member);
        QCOMPARE(
            control<QLineEdit>(*member, QStringLiteral("Text2"))->text(), QStringLiteral("Asha"));
        QCOMPARE(
            control<QLineEdit>(*trainer, QStringLiteral("Text2"))->text(), QStringLiteral("Ravi"));
    }

    void reportHidesTheMainWindowAndBackBringsItBack()
    {
        testing::Desk desk;
        // About is opened first so that the main window has a child. A child is not visible once
        // its window is hidden, which the third check below relies on.
        choose(QStringLiteral("MnuAbout"));
        choose(QStringLiteral("Report"));
        auto *report = toolkit::instance<shell::Form2>();
        QVERIFY(report->isVisible());
        QVERIFY(!mainWindow().isVisible());
        QVERIFY(!toolkit::instance<shell::Form3>()->isVisible());

        QTest::mouseClick(
            control<QPushButton>(*report, QStringLiteral("Command1")), Qt::LeftButton);
        QVERIFY(mainWindow().isVisible());
        QVERIFY(report->isVisible()); // the report stays open beside it

        // The report is already visible at this point, so the command must still hide the main
        // window and not merely find the report open.
        choose(QStringLiteral("Report"));
        QCOMPARE(toolkit::instance<shell::Form2>(), report);
        QVERIFY(!mainWindow().isVisible());
        QVERIFY(report->isVisible());
    }

    void aboutBackHidesItAndTheSameScreenReturns()
    {
        testing::Desk desk;
        choose(QStringLiteral("MnuAbout"));
        auto *about = toolkit::instance<shell::Form3>();
        QTest::mouseClick(control<QPushButton>(*about, QStringLiteral("Command1")), Qt::LeftButton);
        QVERIFY(!about->isVisible());
        QVERIFY(mainWindow().isVisible());
        choose(QStringLiteral("MnuAbout"));
        QCOMPARE(toolkit::instance<shell::Form3>(), about);
        QVERIFY(about->isVisible());
    }

    // The caption is the form's own text; it must follow the project's version when that moves.
    void aboutShowsTheProjectsVersion()
    {
        testing::Desk desk;
        choose(QStringLiteral("MnuAbout"));
        // The minor number is padded to two digits with zeros: major 1 and minor 5 give "1.05",
        // while minor 12 gives "1.12".
        const QString twoDecimals
            = QStringLiteral("%1.%2").arg(versionMajor).arg(versionMinor, 2, 10, QLatin1Char('0'));
        QCOMPARE(
            control<QLabel>(*toolkit::instance<shell::Form3>(), QStringLiteral("Label8"))->text(),
            QStringLiteral(" Version ") + twoDecimals);
    }

    void exitEndsTheProgram()
    {
        testing::Desk desk;
        // The test goes on after the command, so it relies on the Desk noting the end in
        // desk.ended instead of the process stopping.
        choose(QStringLiteral("MnuExit"));
        QVERIFY(desk.ended);
    }

    void closingTheMainWindowEndsTheProgram()
    {
        testing::Desk desk;
        // Closing the window bypasses MnuExit, so this route to the end needs its own check.
        mainWindow().close();
        QVERIFY(desk.ended);
    }

    // As the desktop shows them: the program's icon on every window; the fee screen has none.
    void everyWindowShowsTheProgramIcon()
    {
        testing::Desk desk;
        const QImage icon = pictureOf(QApplication::windowIcon());
        QVERIFY(!icon.isNull());
        // An opaque centre shows that the reference icon has a real picture. Comparing windows
        // with a blank one would prove little.
        QCOMPARE(qAlpha(icon.pixel(icon.rect().center())), 255);

        QList<QWidget *> windows {&toolkit::show<shell::Form1>(), &mainWindow()};
        // Showing by name also reaches Form6, which has no row in the command table above.
        for (const char *screen : {"Form2", "Form3", "Form4", "Form5", "Form6", "Form7", "fees"}) {
            toolkit::show(QString::fromLatin1(screen));
            windows << screenNamed(QString::fromLatin1(screen));
        }
        for (QWidget *window : std::as_const(windows)) {
            if (window->objectName() != QLatin1String("fees")) {
                QVERIFY2(pictureOf(window->windowIcon()) == icon, qPrintable(window->objectName()));
                continue;
            }
            // QWidget::windowIcon() falls back to the application's icon when none is set, so the
            // fee screen needs a transparent icon of its own. The copy keeps size and format, and
            // filling it gives the expected blank picture.
            QImage none = pictureOf(window->windowIcon());
            QVERIFY(!none.isNull());
            none.fill(Qt::transparent);
            QCOMPARE(pictureOf(window->windowIcon()), none);
        }
    }

    void fromLoginToTheMainWindow()
    {
        testing::Desk desk;
        auto &login = toolkit::show<shell::Form1>();
        QTest::keyClicks(
            control<QLineEdit>(login, QStringLiteral("Text1")), QStringLiteral("Manager"));
        QTest::keyClicks(control<QLineEdit>(login, QStringLiteral("Text2")), QStringLiteral("ZVQ"));
        QTest::mouseClick(control<QPushButton>(login, QStringLiteral("Command1")), Qt::LeftButton);
        auto *splash = toolkit::instance<shell::Loading>();
        QVERIFY(splash && splash->isVisible());
        // With the timer stopped, ticks come only from the loop below, so exactly ticksToFull of
        // them are counted whatever the speed of the machine.
        control<QTimer>(*splash, QStringLiteral("Timer1"))->stop();
        for (int tick = 0; tick < shell::Loading::ticksToFull; ++tick)
            splash->Timer1_Timer();

        QVERIFY(mainWindow().isVisible());
        QVERIFY(!splash->isVisible());
        QVERIFY(!login.isVisible());
        // Comparing the whole list also proves that no second message appeared between login and
        // main window.
        QCOMPARE(desk.prompts, QStringList {QStringLiteral("Login successful")});
    }
};

TORVANE_TEST(NavigationTest);
#include "navigation_test.moc"
