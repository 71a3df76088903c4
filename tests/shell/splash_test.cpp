/*
 * Tests the splash screen from its empty start to the moment it gives way to the main window, and
 * the room its credit line has. The count is driven by calling Timer1_Timer directly with the
 * timer stopped, so no test waits for real ticks. An event filter on the whole application catches
 * the main window's first show, which happens inside the last tick.
 */
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/splash.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

using namespace torvane;
using testing::control;

namespace {
// Notes the splash caption at the moment the main window is first shown.
class ShowWatcher : public QObject
{
public:
    explicit ShowWatcher(QLabel *caption)
        : m_caption(caption)
    { }
    // Empty means no show has been noted yet.
    QString captionWhenShown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the events of every object in the application, hence the cast. Once a
        // caption is noted, later shows leave it alone.
        if (event->type() == QEvent::Show && qobject_cast<shell::MDIForm1 *>(watched)
            && captionWhenShown.isEmpty())
            captionWhenShown = m_caption->text();
        return false;
    }

private:
    // Not owned; the label must live as long as the filter is installed.
    QLabel *m_caption;
};
} // namespace

class SplashTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::install(); }

    void startsEmptyWithTheTimerRunning()
    {
        testing::Desk desk;
        shell::Loading &splash = toolkit::show<shell::Loading>();
        QCOMPARE(control<QProgressBar>(splash, QStringLiteral("ProgressBar1"))->value(), 0);
        QCOMPARE(control<QLabel>(splash, QStringLiteral("Label1"))->text(), QString());
        QTimer *timer = control<QTimer>(splash, QStringLiteral("Timer1"));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 250);
    }

    void countsToOneHundredThenShowsTheMainWindow()
    {
        testing::Desk desk;
        shell::Loading &splash = toolkit::show<shell::Loading>();
        QTimer *timer = control<QTimer>(splash, QStringLiteral("Timer1"));
        timer->stop(); // the test drives the ticks
        QLabel *caption = control<QLabel>(splash, QStringLiteral("Label1"));

        // Stops one tick short of full, where the caption reads 96; the tick after the filter is
        // installed brings it to 100.
        for (int tick = 1; tick < shell::Loading::ticksToFull; ++tick)
            splash.Timer1_Timer();
        QCOMPARE(caption->text(), QStringLiteral("Process Completed=96"));
        QVERIFY(!toolkit::instance<shell::MDIForm1>());
        QVERIFY(splash.isVisible());

        ShowWatcher watcher(caption);
        qApp->installEventFilter(&watcher);
        // Started again so that the check for an inactive timer below proves that the last tick
        // stopped it, not the test.
        timer->start();
        splash.Timer1_Timer();
        qApp->removeEventFilter(&watcher);

        QCOMPARE(watcher.captionWhenShown, QStringLiteral("Process Completed=100"));
        QVERIFY(toolkit::instance<shell::MDIForm1>()->isVisible());
        QVERIFY(!splash.isVisible());
        QVERIFY(!timer->isActive());
        QVERIFY(desk.prompts.isEmpty());
    }

    // The credit line in the top right corner shows whole on the narrow screens desks have,
    // where the splash is maximized to the screen's width.
    void theCreditLineFitsNarrowScreens_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1280 pixels") << 1280;
        QTest::newRow("1366 pixels") << 1366;
    }

    void theCreditLineFitsNarrowScreens()
    {
        QFETCH(int, width);
        testing::Desk desk;
        shell::Loading &splash = toolkit::show<shell::Loading>();
        control<QTimer>(splash, QStringLiteral("Timer1"))->stop();
        // A maximized window takes its size from the screen, so that state is left before the
        // row's width is set.
        splash.showNormal();
        splash.resize(width, 720);
        const QLabel *credit = control<QLabel>(splash, QStringLiteral("Label4"));
        const int needed = credit->fontMetrics().horizontalAdvance(credit->text());
        // The text must end inside the window: at 1280 wide, a text of 300 pixels may start at 980
        // but not at 981.
        QVERIFY2(credit->x() + needed <= splash.width(),
            qPrintable(QStringLiteral("%1 pixels from %2 on a window %3 wide")
                           .arg(needed)
                           .arg(credit->x())
                           .arg(splash.width())));
        // The label clips its own text, so room in the window alone is not enough.
        QVERIFY(needed <= credit->width());
    }
};

TORVANE_TEST(SplashTest);
#include "splash_test.moc"
