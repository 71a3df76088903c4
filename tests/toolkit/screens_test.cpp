/*
 * Checks how the toolkit creates, loads, shows, hides and ends screens, using small widgets that
 * count their calls or paint one colour. Showing a screen type gives back its one instance, which
 * runs its load step on the first showing only, and hiding it leaves the instance and its contents
 * in place. Child screens also need a main window, which the host struct supplies through a
 * callback. Each test sets up a desk before it touches any screen, and reads the prompts raised by
 * failing handlers from it.
 */
#include "core/error.h"
#include "tests/support/testsupport.h"
#include "toolkit/handlers.h"
#include "toolkit/painted.h"
#include "toolkit/screens.h"

#include <QApplication>
#include <QBackingStore>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace torvane;

namespace {

// A top-level screen that counts its load steps and its showings.
class Counting : public QWidget
{
public:
    void Form_Load() { ++loads; }
    void Form_Activate() { ++activations; }
    int loads = 0;
    int activations = 0;
    QLineEdit *box = new QLineEdit(this);
};

// A top-level screen painted all green.
class Green : public QWidget
{
protected:
    // Filling the whole rectangle means that any pixel of another colour betrays an incomplete
    // repaint.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::green); }
};

// A screen that opens inside the main window.
class Child : public QWidget, public toolkit::MdiChild
{
public:
    void Form_Load() { ++loads; }
    int loads = 0;
    QLineEdit *box = new QLineEdit(this);
};

// A screen whose load step fails, as one does when its database cannot be opened.
class Broken : public QWidget
{
public:
    void Form_Load()
    {
        // Counted before the throw, so a failed attempt counts too and a second one would make it
        // 2.
        ++loads;
        throw Error(QStringLiteral("The database file cannot be opened."));
    }
    int loads = 0;
};

// The main window the children open in.
struct Host
{
    // The window takes ownership of the area here, so nothing deletes it separately. The callback
    // holds this object's address, so a host must stay where it was built.
    Host()
    {
        window.setCentralWidget(area);
        toolkit::setMdiHost([this] { return area; });
    }
    // Runs before the members are destroyed, so the callback is gone before the area it returns.
    ~Host() { toolkit::setMdiHost({}); }

    QMainWindow window;
    QMdiArea *area = new QMdiArea;
};

} // namespace

class ScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdOnceAndLoadedOnce()
    {
        testing::Desk desk;
        // Looking up an instance does not create one: it is null until the first showing.
        QCOMPARE(toolkit::instance<Counting>(), nullptr);
        Counting &first = toolkit::show<Counting>();
        Counting &again = toolkit::show<Counting>();
        QCOMPARE(&again, &first);
        QCOMPARE(toolkit::instance<Counting>(), &first);
        QCOMPARE(first.loads, 1);
        QCOMPARE(first.activations, 2); // shown while it was still shown, too
        QVERIFY(first.isVisible());
        QVERIFY(first.isMaximized());
    }

    void childOpensInsideVisibleMainWindow()
    {
        testing::Desk desk;
        Host host;
        // The test never shows the main window itself, so its being visible further down is the
        // work of showing the child.
        QVERIFY(!host.window.isVisible());
        Child &child = toolkit::show<Child>();
        toolkit::show<Child>();

        QCOMPARE(child.loads, 1);
        QCOMPARE(host.area->subWindowList().size(), 1);
        QMdiSubWindow *frame = host.area->subWindowList().first();
        QCOMPARE(frame->widget(), &child);
        QVERIFY(frame->isVisible());
        QVERIFY(frame->isMaximized());
        QVERIFY(child.isVisible());
        QVERIFY(host.window.isVisible());
        QCOMPARE(host.area->activeSubWindow(), frame);
    }

    void hiddenScreenKeepsItsContents_data()
    {
        QTest::addColumn<bool>("child");
        QTest::addColumn<bool>("titleBarClose");
        QTest::newRow("top-level screen hidden") << false << false;
        QTest::newRow("child screen hidden") << true << false;
        // Closing from the title bar reaches the sub-window directly and bypasses the toolkit's
        // hide, yet must keep the screen just the same.
        QTest::newRow("child closed from its title bar") << true << true;
    }

    void hiddenScreenKeepsItsContents()
    {
        QFETCH(bool, child);
        QFETCH(bool, titleBarClose);
        testing::Desk desk;
        Host host;
        const auto show = [child]() -> QWidget * {
            if (child)
                return &toolkit::show<Child>();
            return &toolkit::show<Counting>();
        };
        // A guarded pointer turns null if the widget is deleted, so the later check can't touch a
        // dangling address.
        QPointer<QWidget> screen = show();
        QLineEdit *box = screen->findChild<QLineEdit *>();
        box->setText(QStringLiteral("Asha Rao"));

        if (titleBarClose)
            host.area->subWindowList().first()->close();
        else
            toolkit::hide(screen);
        // Deferred deletions normally wait for an event loop. Delivering them now exposes a screen
        // that was hidden by scheduling its deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(screen);
        QVERIFY(!screen->isVisible());

        QCOMPARE(show(), screen.data());
        QCOMPARE(box->text(), QStringLiteral("Asha Rao"));
        QVERIFY(screen->isVisible());
        QCOMPARE(host.area->subWindowList().size(), child ? 1 : 0);
    }

    void hiddenWindowGivesBackItsPixels_data()
    {
        QTest::addColumn<bool>("showAtOnce");
        QTest::newRow("hidden for a while") << false;
        QTest::newRow("hidden and shown in one handler") << true;
    }

    // A hidden top-level window frees its window-sized buffer, and paints in full when it is
    // shown again.
    void hiddenWindowGivesBackItsPixels()
    {
        QFETCH(bool, showAtOnce);
        testing::Desk desk;
        Green &screen = toolkit::show<Green>();
        QVERIFY(toolkit::waitUntilPainted(&screen));
        const QSize size = screen.size();
        QCOMPARE(screen.backingStore()->size(), size);

        toolkit::hide(&screen);
        // Shown again before any events are processed, the window must still have its full buffer
        // afterwards; left hidden, its buffer must shrink to 0 by 0.
        if (showAtOnce)
            toolkit::show<Green>();
        QCoreApplication::processEvents();
        QCOMPARE(screen.backingStore()->size(), showAtOnce ? size : QSize(0, 0));

        if (!showAtOnce) {
            toolkit::show<Green>();
            QVERIFY(toolkit::waitUntilPainted(&screen));
        }
        QCOMPARE(screen.backingStore()->size(), size);
        // Grabbed from the screen rather than rendered from the widget, so it holds what was
        // really presented. Opposite corners are compared: for 800 by 600, pixels (0, 0) and (799,
        // 599).
        const QImage shown = screen.screen()->grabWindow(screen.winId()).toImage();
        QCOMPARE(shown.size(), size);
        QCOMPARE(shown.pixelColor(0, 0), QColor(Qt::green));
        QCOMPARE(shown.pixelColor(size.width() - 1, size.height() - 1), QColor(Qt::green));
    }

    void failingLoadStillShowsTheScreen()
    {
        testing::Desk desk;
        // The handler wrapper catches the load error and turns it into a prompt, so the exception
        // doesn't reach the test.
        toolkit::runHandler([] { toolkit::show<Broken>(); });
        QCOMPARE(desk.prompts, QStringList {QStringLiteral("The database file cannot be opened.")});
        Broken *screen = toolkit::instance<Broken>();
        QVERIFY(screen);
        QVERIFY(screen->isVisible());

        toolkit::hide(screen);
        toolkit::runHandler([] { toolkit::show<Broken>(); });
        // A failed load is not tried again: the second showing leaves both the load count and the
        // number of prompts at 1.
        QCOMPARE(screen->loads, 1);
        QCOMPARE(desk.prompts.size(), 1);
        QVERIFY(screen->isVisible());
    }

    void endLeavesTheEventLoopAndRunsNoMoreHandlers()
    {
        testing::Desk desk;
        toolkit::setEndHook({}); // the real end(), not the desk's recorder
        Counting &screen = toolkit::show<Counting>();
        QTimer watchdog; // only fires when end() failed to stop the loop
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(10000);
        // A zero timer fires only once the loop is running, so there is a loop to leave. Exit code
        // 0 then means a normal end, and 1 means the watchdog fired after ten seconds.
        QTimer::singleShot(0, [] { toolkit::runHandler(toolkit::end); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!screen.isVisible());

        bool ran = false;
        // After the end, a handler is dropped without being run, until the reset below lets
        // handlers run again.
        toolkit::runHandler([&] { ran = true; });
        QVERIFY(!ran);
        toolkit::reset();
        toolkit::runHandler([&] { ran = true; });
        QVERIFY(ran);
    }

    void endHookReplacesQuitting()
    {
        testing::Desk desk;
        int ends = 0;
        toolkit::setEndHook([&] { ++ends; });
        Counting &screen = toolkit::show<Counting>();
        toolkit::end();
        // The hook refers to the local counter, which is destroyed before the desk, so it is
        // removed while the counter still exists.
        toolkit::setEndHook({});
        QCOMPARE(ends, 1);
        QVERIFY(screen.isVisible());
    }
};

TORVANE_TEST(ScreensTest);

#include "screens_test.moc"
