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
    QString captionWhenShown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<shell::MDIForm1 *>(watched)
            && captionWhenShown.isEmpty())
            captionWhenShown = m_caption->text();
        return false;
    }

private:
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

        for (int tick = 1; tick < shell::Loading::ticksToFull; ++tick)
            splash.Timer1_Timer();
        QCOMPARE(caption->text(), QStringLiteral("Process Completed=96"));
        QVERIFY(!toolkit::instance<shell::MDIForm1>());
        QVERIFY(splash.isVisible());

        ShowWatcher watcher(caption);
        qApp->installEventFilter(&watcher);
        timer->start();
        splash.Timer1_Timer();
        qApp->removeEventFilter(&watcher);

        QCOMPARE(watcher.captionWhenShown, QStringLiteral("Process Completed=100"));
        QVERIFY(toolkit::instance<shell::MDIForm1>()->isVisible());
        QVERIFY(!splash.isVisible());
        QVERIFY(!timer->isActive());
        QVERIFY(desk.prompts.isEmpty());
    }
};

TORVANE_TEST(SplashTest);
#include "splash_test.moc"
