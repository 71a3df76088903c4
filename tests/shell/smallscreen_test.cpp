/*
 * Checks that screens laid out for a larger display stay usable on a small one, where their page
 * sits inside a scroll area. Data rows carry functions that show a screen by object name and
 * return its widget. The tests then take the page from toolkit::wholePage, climb to the scroll
 * area around it and measure with wholeInView what the operator could see. One test prints the
 * bill and compares the proportions of the picture with those of the page. The results mean
 * something only on a small display, so initTestCase checks for one first.
 */
#include "billing/bill.h"
#include "shell/shell.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"
#include "toolkit/widgets.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>

using namespace torvane;

namespace {

// What an operator reads or works: captions, boxes and buttons.
QList<QWidget *> controlsOf(QWidget *screen)
{
    QList<QWidget *> controls;
    for (QWidget *control : screen->findChildren<QWidget *>()) {
        const bool works = qobject_cast<QAbstractButton *>(control)
            || qobject_cast<QLineEdit *>(control) || qobject_cast<QLabel *>(control);
        // isVisibleTo ignores clipping, so a control scrolled out of view still counts, while one
        // hidden on purpose does not. Controls in another window are left out, as their positions
        // cannot be mapped to this screen.
        if (works && control->isVisibleTo(screen) && !control->window()->isHidden()
            && control->window() == screen->window())
            controls << control;
    }
    return controls;
}

// True when all of control is on the display: not clipped by what holds it (a scroll area's
// view, the workspace, the window), nor off the screen.
bool wholeInView(QWidget *control)
{
    // Starts from the whole control, in its own coordinates, and cuts away what each holder hides.
    // A control 100 wide at x 850 in a window 910 wide keeps columns 0 to 59, so shown no longer
    // equals its rectangle.
    QRect shown = control->rect();
    for (QWidget *holder = control->parentWidget(); holder; holder = holder->parentWidget()) {
        shown &= QRect(holder->mapTo(control->window(), QPoint(0, 0)), holder->size())
                     .translated(-control->mapTo(control->window(), QPoint(0, 0)));
        // The window is the last holder that clips. A dialog can have a parent widget beyond it,
        // which does not.
        if (holder->isWindow())
            break;
    }
    const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
    return shown == control->rect() && control->screen()->geometry().contains(onScreen);
}

using Open = std::function<QWidget *()>;

Open screenNamed(const char *name)
{
    // Nothing is shown until the test calls this, after its Desk is made and shell::install has
    // run. Only the pointer is captured, so name must outlive the row, as a string literal does.
    return [name] {
        toolkit::show(QString::fromLatin1(name));
        // The screen may sit inside another window or be a window itself. findChild does not look
        // at the window it is called on, so that one's name is compared separately. Null comes
        // back when neither matches.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *screen = window->findChild<QWidget *>(QString::fromLatin1(name)))
                return screen;
            if (window->objectName() == QLatin1String(name))
                return window;
        }
        return static_cast<QWidget *>(nullptr);
    };
}

} // namespace

// Lets QTest hold the function in a data column and QFETCH take it out again.
Q_DECLARE_METATYPE(Open)

// A 1366 × 768 display at 150 % leaves 910 × 512 to the program, less than the screens were
// laid out for.
class SmallScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Both limits must hold: 910 × 512 passes, 1366 × 768 does not. A failure here keeps QTest
        // from running the other tests, which would fail or prove nothing on a large display.
        const QSize room = QGuiApplication::primaryScreen()->availableSize();
        QVERIFY2(room.width() < 1000 && room.height() < 600,
            qPrintable(QStringLiteral("the display is %1 × %2, not a small one")
                           .arg(room.width())
                           .arg(room.height())));
    }

    void everyControlCanBeScrolledIntoView_data()
    {
        QTest::addColumn<Open>("open");
        QTest::newRow("login") << screenNamed("Form1");
        QTest::newRow("member") << screenNamed("Form5");
        QTest::newRow("trainer") << screenNamed("Form4");
        QTest::newRow("fees") << screenNamed("fees");
        QTest::newRow("equipment") << screenNamed("Form7");
        QTest::newRow("about") << screenNamed("Form3");
        QTest::newRow("bill") << screenNamed("Form6");
        QTest::newRow("report") << screenNamed("Form2");
    }

    void everyControlCanBeScrolledIntoView()
    {
        QFETCH(Open, open);
        testing::Desk desk;
        shell::install();
        QWidget *screen = open();
        QVERIFY(screen);
        QVERIFY(QTest::qWaitForWindowExposed(screen->window()));
        // A QScrollArea holds its widget inside a viewport, so the area is two parents above the
        // page.
        auto *area = toolkit::wholePage(screen)->parentWidget()->parentWidget();
        auto *scrolling = qobject_cast<QScrollArea *>(area);
        QVERIFY2(scrolling, "the screen does not scroll");

        const QList<QWidget *> controls = controlsOf(screen);
        QVERIFY(!controls.isEmpty());
        // At least one control must start out of view, or the loop below would pass without any
        // scrolling.
        qsizetype cutOff = 0;
        for (QWidget *control : controls)
            cutOff += wholeInView(control) ? 0 : 1;
        QVERIFY2(cutOff > 0, "every control is in view already: the screen is not too large");
        for (QWidget *control : controls) {
            // As the operator drags the scroll bars until the control shows.
            const QRect onPage(control->mapTo(scrolling->widget(), QPoint(0, 0)), control->size());
            // right() is the last column inside the control, hence the + 1. A control from 850 to
            // 949 in a view 600 wide scrolls to 350, which shows 350 to 949; without the + 1 its
            // last column would stay hidden. The top left corner comes second, so it wins when a
            // control is larger than the view, and the check then fails.
            scrolling->ensureVisible(onPage.right() + 1, onPage.bottom() + 1, 0, 0);
            scrolling->ensureVisible(onPage.left(), onPage.top(), 0, 0);
            QVERIFY2(wholeInView(control),
                qPrintable(
                    QStringLiteral("%1 cannot be brought into view").arg(control->objectName())));
        }
    }

    // Tabbing to a box out of view scrolls it into view, as the operator types on.
    void tabbingBringsTheNextBoxIntoView()
    {
        testing::Desk desk;
        shell::install();
        QWidget *login = screenNamed("Form1")();
        // Keyboard focus needs an active window; merely exposed is not enough for focusWidget to
        // name the button.
        QVERIFY(QTest::qWaitForWindowActive(login));
        auto *button = testing::control<QAbstractButton>(*login, QStringLiteral("Command1"));
        auto *password = testing::control<QLineEdit>(*login, QStringLiteral("Text2"));
        // The button has to start out of view, or the last check would hold without any scrolling.
        QVERIFY(!wholeInView(button));
        password->setFocus();
        QTest::keyClick(password, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QVERIFY(wholeInView(button));
    }

    void theBillPrintsWhole()
    {
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("a printer is installed; this would print on paper");
        testing::Desk desk;
        desk.answers << true;
        desk.saveFileName = desk.dirPath() + QStringLiteral("/bill.pdf");
        shell::install();
        auto &bill = toolkit::show<billing::Form6>();
        QVERIFY(QTest::qWaitForWindowExposed(&bill));
        QWidget *page = toolkit::wholePage(&bill);
        // The page must be taller than the window, or a print of the visible part alone could pass
        // for the whole.
        QVERIFY(page->height() > bill.height());

        QTest::mouseClick(
            testing::control<QAbstractButton>(bill, QStringLiteral("Command2")), Qt::LeftButton);
        QFile pdf(*desk.saveFileName);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QImage printed = testing::firstImage(pdf.readAll());
        QVERIFY(!printed.isNull());
        // Printed and shown sizes differ in scale, so only the proportions are compared. A page of
        // 900 × 700 gives 1.29; a picture of just 900 × 500 of it would give 1.80, far outside the
        // 0.01 allowed.
        const double shown = double(page->width()) / page->height();
        QVERIFY2(qAbs(double(printed.width()) / printed.height() - shown) < 0.01,
            qPrintable(QStringLiteral("printed %1 × %2 of a page %3 × %4")
                           .arg(printed.width())
                           .arg(printed.height())
                           .arg(page->width())
                           .arg(page->height())));
    }

    // With room enough no scroll bar shows and no control stands anywhere else than before.
    void nothingMovesWithRoomEnough_data() { everyControlCanBeScrolledIntoView_data(); }

    void nothingMovesWithRoomEnough()
    {
        QFETCH(Open, open);
        testing::Desk desk;
        shell::install();
        QWidget *screen = open();
        QVERIFY(screen);
        QWidget *window = screen->window();
        // Larger than the display initTestCase accepts, so part of the window lies off the screen.
        window->setFixedSize(1600, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QWidget *page = toolkit::wholePage(screen);
        auto *scrolling = qobject_cast<QScrollArea *>(page->parentWidget()->parentWidget());
        QVERIFY(scrolling);
        QVERIFY(!scrolling->horizontalScrollBar()->isVisible());
        QVERIFY(!scrolling->verticalScrollBar()->isVisible());
        QCOMPARE(page->mapTo(screen, QPoint(0, 0)), QPoint(0, 0));
        // wholeInView also fails for a control off the display, so those beyond its edge are
        // excused. On a display 910 wide, a control at x 1200 passes unchecked, while one wholly
        // on the display must not be clipped.
        for (QWidget *control : controlsOf(screen))
            QVERIFY2(wholeInView(control)
                    || !screen->screen()->geometry().contains(
                        QRect(control->mapToGlobal(QPoint(0, 0)), control->size())),
                qPrintable(control->objectName()));
    }
};

TORVANE_TEST(SmallScreenTest);
#include "smallscreen_test.moc"
