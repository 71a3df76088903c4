/*
 * Tests that an exception in an event handler ends that handler with a message while the program
 * goes on, and tests the message boxes and the file dialog. Small widgets throw from click and
 * focus handlers attached through toolkit::on() and onFocusIn(), and a Desk records the prompts
 * that follow. One test removes the prompt sink to open real modal boxes, which a timer reads and
 * answers. Without a Desk or such a timer, a prompt would wait for a click that never comes.
 */
#include "core/error.h"
#include "tests/support/testsupport.h"
#include "toolkit/filedialog.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

using namespace torvane;

namespace {

// A screen with one button whose handler fails the way a Save with a bad box does.
class Saving : public QWidget
{
public:
    // Command1 is declared further down, but its member initializer runs before this body, so the
    // button already exists here.
    Saving() { toolkit::on(Command1, &QPushButton::clicked, this, &Saving::Command1_Click); }

    void Command1_Click()
    {
        ++presses;
        throw Error(QStringLiteral("Age: \"abc\" is not a whole number."));
        saved = true; // never reached: the rest of the handler is abandoned
    }

    QPushButton *Command1 = new QPushButton(QStringLiteral("Save"), this);
    int presses = 0;
    bool saved = false;
};

// Two boxes; the second counts the times it receives focus.
class Boxes : public QWidget
{
public:
    Boxes()
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(Text1);
        layout->addWidget(Text2);
        // Counts before throwing, so an entry is counted even though its handler fails, and each
        // entry also leaves one prompt.
        toolkit::onFocusIn(Text2, [this] {
            ++focusIns;
            throw Error(QStringLiteral("The total is too large."));
        });
    }

    // Made without a parent; the layout in the constructor hands both boxes to this widget, which
    // then deletes them.
    QLineEdit *Text1 = new QLineEdit;
    QLineEdit *Text2 = new QLineEdit;
    int focusIns = 0;
};

// What a real modal box showed; it is answered with a button as soon as it is open.
struct Box
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

void answerNextBox(QMessageBox::StandardButton answer, Box *seen)
{
    // Must be called before the box is opened, because opening it blocks the caller. The timer
    // fires inside the box's own event loop, when the box is the active modal widget. The lambda
    // copies the pointer seen, so its target must outlive the box.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        *seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(answer)->click();
    });
}

void activate(QWidget *window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

} // namespace

class HandlersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorsEndTheHandlerWithAMessage_data()
    {
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("program error") << "torvane"
                                       << "Record not found";
        // The letters outside ASCII check that the exception's text, stored here as UTF-8, is also
        // read back as UTF-8.
        QTest::newRow("standard exception") << "std" << QString::fromUtf8("Datei für Zoë fehlt");
        QTest::newRow("anything else") << "int"
                                       << "An unexpected error stopped this action.";
    }

    void errorsEndTheHandlerWithAMessage()
    {
        QFETCH(QString, thrown);
        QFETCH(QString, shown);
        testing::Desk desk;
        testing::LogCapture log;
        bool rest = false;
        toolkit::runHandler([&] {
            if (thrown == QLatin1String("torvane"))
                throw Error(shown);
            if (thrown == QLatin1String("std"))
                throw std::runtime_error(shown.toStdString());
            // An int has neither a message nor a base class, so a general text must be shown for
            // it.
            throw 42;
            rest = true;
        });
        QVERIFY(!rest);
        QCOMPARE(desk.prompts, QStringList {shown});
        QCOMPARE(log.lines,
            QStringList {QStringLiteral("torvane.ui warning: an action failed: ") + shown});

        // An earlier failure must not affect the next handler: it runs to its end and adds neither
        // a prompt nor a log line.
        bool next = false;
        toolkit::runHandler([&] { next = true; });
        QVERIFY(next);
        QCOMPARE(desk.prompts.size(), 1);
        QCOMPARE(log.lines.size(), 1);
    }

    void clickedHandlerFailsAndProgramGoesOn()
    {
        testing::Desk desk;
        Saving screen;
        screen.show();
        QTest::mouseClick(screen.Command1, Qt::LeftButton);
        // The second click shows that the connection survives an exception: both presses count,
        // and each gives its own message.
        QTest::mouseClick(screen.Command1, Qt::LeftButton);
        QCOMPARE(screen.presses, 2);
        QVERIFY(!screen.saved);
        QCOMPARE(
            desk.prompts, QStringList(2, QStringLiteral("Age: \"abc\" is not a whole number.")));
    }

    void focusHandlerRunsEachTimeTheBoxIsEntered()
    {
        testing::Desk desk;
        Boxes boxes;
        boxes.show();
        activate(&boxes);
        boxes.Text1->setFocus();
        // Showing and activating the window, or focus on the other box, must not count as entering
        // Text2.
        QCOMPARE(boxes.focusIns, 0);

        boxes.Text2->setFocus();
        QCOMPARE(boxes.focusIns, 1);
        // Backtab moves focus to Text1 and Tab brings it back, which is the second entry. The
        // mouse click further down makes the third, so entries from code, keyboard and mouse all
        // count.
        QTest::keyClick(boxes.Text2, Qt::Key_Backtab);
        QVERIFY(boxes.Text1->hasFocus());
        QTest::keyClick(boxes.Text1, Qt::Key_Tab);
        QCOMPARE(boxes.focusIns, 2);
        boxes.Text1->setFocus();
        QTest::mouseClick(boxes.Text2, Qt::LeftButton);
        QCOMPARE(boxes.focusIns, 3);
        QCOMPARE(desk.prompts.size(), 3);
        QVERIFY(boxes.Text2->hasFocus());

        // The window coming back (as it does when an error box closes) is not a new entry.
        QWidget other;
        // Qt sends the focused box a focus-in event again when its window becomes active, so the
        // count stays at 3 only if that kind of event is passed over.
        other.show();
        activate(&other);
        activate(&boxes);
        QVERIFY(boxes.Text2->hasFocus());
        QCOMPARE(boxes.focusIns, 3);
    }

    void realBoxesAreModalAndTitledTorvane()
    {
        // An empty sink makes the toolkit open real boxes, so each call below needs an
        // answerNextBox() before it.
        toolkit::setPromptSink({});
        Box seen;
        answerNextBox(QMessageBox::Ok, &seen);
        toolkit::msgBox(QStringLiteral("<b>Record save</b>"));
        QCOMPARE(seen.title, QStringLiteral("Torvane"));
        // The tags must arrive in the box unchanged, neither stripped nor escaped.
        QCOMPARE(seen.text, QStringLiteral("<b>Record save</b>"));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QMessageBox::Ok);

        answerNextBox(QMessageBox::No, &seen);
        QVERIFY(!toolkit::askYesNo(QStringLiteral("Save it as a PDF file instead?")));
        QCOMPARE(seen.title, QStringLiteral("Torvane"));
        QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
        answerNextBox(QMessageBox::Yes, &seen);
        QVERIFY(toolkit::askYesNo(QStringLiteral("Save it as a PDF file instead?")));
    }

    void fileDialogRemembersTheLastChoice_data()
    {
        QTest::addColumn<QStringList>("choices"); // an empty choice is a cancel
        QTest::addColumn<QString>("fileName");
        const QString a = QStringLiteral("/photos/asha.png");
        const QString b = QStringLiteral("/photos/ravi.jpg");
        QTest::newRow("cancel before any choice") << QStringList {QString()} << QString();
        QTest::newRow("a choice") << QStringList {a} << a;
        QTest::newRow("cancel keeps the last choice") << QStringList {a, QString()} << a;
        QTest::newRow("a later choice replaces it") << QStringList {a, b} << b;
    }

    void fileDialogRemembersTheLastChoice()
    {
        QFETCH(QStringList, choices);
        QFETCH(QString, fileName);
        testing::Desk desk;
        toolkit::FileOpenDialog dialog;
        for (const QString &choice : choices) {
            // Each round queues exactly one reply for the dialog. An empty choice becomes nullopt,
            // which stands for a cancel.
            desk.chosenFiles = {choice.isEmpty() ? std::nullopt : std::optional(choice)};
            dialog.show(nullptr);
        }
        QCOMPARE(dialog.fileName(), fileName);

        toolkit::FileOpenDialog otherScreens; // each screen's dialog is its own
        // A cancel in a new dialog must leave its name empty, even though the first dialog,
        // checked again at the end, still holds its own.
        desk.chosenFiles = {std::nullopt};
        otherScreens.show(nullptr);
        QCOMPARE(otherScreens.fileName(), QString());
        QCOMPARE(dialog.fileName(), fileName);
    }
};

TORVANE_TEST(HandlersTest);

#include "handlers_test.moc"
