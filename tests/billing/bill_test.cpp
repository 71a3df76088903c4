/*
 * Drives the bill window as an operator would: charges are typed into boxes, the focus moves to
 * the total, buttons are clicked, and the texts, prompts, pictures or PDF that result are checked.
 * Tests open the bill through openBill() after creating a testing::Desk, which records prompts and
 * questions and supplies answers and paths. The total is worked out when its box gains the focus,
 * so totalOf() moves the focus instead of calling the form. Settings, the locale and the desk's
 * answers must be in place before the step that uses them.
 */
#include "billing/bill.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

using namespace torvane;
using namespace Qt::StringLiterals;
using testing::control;
using testing::firstImage;

namespace {

// True when the picture has dark marks (text, rules) on it, not just a plain background.
bool hasInk(const QImage &page)
{
    // Looks at every second pixel both ways, a quarter of the page, and stops at the first dark
    // one. Grey runs from 0 to 255, so below 64 means nearly black; an empty image has no pixels
    // and gives false.
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2)
            if (qGray(page.pixel(x, y)) < 64)
                return true;
    return false;
}

} // namespace

// Boxes and buttons are found by object name, so renaming a control in the form means changing the
// names here too.
class BillTest : public QObject
{
    Q_OBJECT

    static QLineEdit *box(const billing::Form6 &bill, const char *name)
    {
        return control<QLineEdit>(bill, QString::fromLatin1(name));
    }

    // The bill shown and active, as the operator has it in front of them.
    static billing::Form6 &openBill()
    {
        billing::Form6 &bill = toolkit::show<billing::Form6>();
        bill.activateWindow();
        // Focus events reach only the active window, so without this wait the totals would not be
        // worked out. QVERIFY cannot be used here because it returns no value on failure, and this
        // function must return a reference.
        if (!QTest::qWaitForWindowActive(&bill))
            qFatal("the bill did not become the active window");
        return bill;
    }

    // Moves the focus as Tab or a click does.
    static void focus(const billing::Form6 &bill, const char *name)
    {
        box(bill, name)->setFocus(Qt::TabFocusReason);
    }

    static void enterCharges(const billing::Form6 &bill, const QStringList &charges)
    {
        // The four charge boxes in order. QStringList::value() gives an empty string past the end
        // of the list, so a list of one charge also clears the other three boxes.
        const char *names[] = {"Text6", "Text7", "Text8", "Text9"};
        for (int i = 0; i < 4; ++i)
            box(bill, names[i])->setText(charges.value(i));
    }

    // Focus on a charge, then on the total: the way the operator asks for the total.
    static QString totalOf(const billing::Form6 &bill)
    {
        // Focusing a box that already has the focus sends no event. Going through a charge first
        // makes the total's box gain the focus anew, even on a second call.
        focus(bill, "Text6");
        focus(bill, "Text10");
        return box(bill, "Text10")->text();
    }

private Q_SLOTS:
    // Runs after each data row, also a failed one. The default locale belongs to the whole process
    // and would otherwise carry over into the next test.
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    // Each row gives up to four charges, the locale and the text expected in the total. In the
    // first row the blank and "abc" count as 0, so 500 + 0 + 1000 + 0 gives 1500.
    void totalsTheChargesOnFocus_data()
    {
        QTest::addColumn<QStringList>("charges");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("total");
        QTest::newRow("numbers, blank, trailing words, letters")
            << QStringList {u"500"_s, QString(), u"1000 Rs"_s, u"abc"_s} << "en_US"
            << "1500";
        QTest::newRow("decimal, point locale") << QStringList {u"250.5"_s, u"100"_s} << "en_US"
                                               << "350.5";
        QTest::newRow("decimal, comma locale") << QStringList {u"250.5"_s, u"100"_s} << "de_DE"
                                               << "350,5";
        QTest::newRow("typed comma, comma locale")
            << QStringList {u"1,5"_s, u"2.5"_s, u"70,25 Rs"_s} << "de_DE"
            << "74,25";
        // With a decimal point the comma ends the number: 1 + 2.5 = 3.5. The German row above
        // reads the same "1,5" as 1.5.
        QTest::newRow("typed comma, point locale") << QStringList {u"1,5"_s, u"2.5"_s} << "en_US"
                                                   << "3.5";
        QTest::newRow("leading blanks") << QStringList {u"  12abc"_s} << "en_US"
                                        << "12";
        QTest::newRow("exponent") << QStringList {u"1e3"_s, u"1"_s} << "en_US"
                                  << "1001";
        QTest::newRow("no thousands separator") << QStringList {u"1234567"_s} << "de_DE"
                                                << "1234567";
        // 20.25 + 10 + 70.5 + 1000.5 = 1101.25. The period in "1.000,5" is a group separator
        // because a decimal comma follows the group.
        QTest::newRow("grouped, comma locale")
            << QStringList {u"20,25"_s, u"10"_s, u"70,5"_s, u"1.000,5"_s} << "de_DE"
            << "1101,25";
        // With no decimal comma after it, the period is a decimal point, so each charge is 1 and
        // not 1000.
        QTest::newRow("a period after a number, comma locale")
            << QStringList {u"1.000"_s, u"1.000 Rs"_s} << "de_DE"
            << "2";
        QTest::newRow("all empty") << QStringList() << "en_US"
                                   << "0";
    }

    void totalsTheChargesOnFocus()
    {
        QFETCH(QStringList, charges);
        QFETCH(QString, locale);
        QFETCH(QString, total);
        testing::Desk desk;
        // Set before the bill is filled, so the charges are read and the total is written under
        // the row's locale.
        QLocale::setDefault(QLocale(locale));
        billing::Form6 &bill = openBill();
        enterCharges(bill, charges);
        QCOMPARE(totalOf(bill), total);
        QVERIFY(desk.prompts.isEmpty());
    }

    void anOverflowingSumKeepsTheOldTotal_data()
    {
        // The first row has two finite charges whose sum, 2e308, passes the largest double, about
        // 1.8e308. In the second a single charge is already out of range.
        QTest::addColumn<QStringList>("charges");
        QTest::newRow("sum beyond range") << QStringList {u"1e308"_s, u"1e308"_s};
        QTest::newRow("charge beyond range") << QStringList {u"5"_s, u"1e400"_s};
    }

    void anOverflowingSumKeepsTheOldTotal()
    {
        QFETCH(QStringList, charges);
        testing::Desk desk;
        billing::Form6 &bill = openBill();
        // A known total of 75 goes in first, so that the failed sum has something to leave
        // standing.
        enterCharges(bill, {u"75"_s});
        QCOMPARE(totalOf(bill), u"75"_s);
        enterCharges(bill, charges);
        QCOMPARE(totalOf(bill), u"75"_s);
        // One prompt, not two: the good total gave none and the failed one is reported once. The
        // count also has to hold before first() may be called on the list.
        QCOMPARE(desk.prompts.size(), 1);
        QVERIFY2(desk.prompts.first().contains(u"too large"_s), qPrintable(desk.prompts.first()));
    }

    void aTypedTotalStaysUntilTheBoxIsFocusedAgain()
    {
        testing::Desk desk;
        billing::Form6 &bill = openBill();
        enterCharges(bill, {u"500"_s});
        QCOMPARE(totalOf(bill), u"500"_s);
        QLineEdit *total = box(bill, "Text10");
        // Selecting everything makes the typed text replace the 500 instead of joining it.
        total->selectAll();
        QTest::keyClicks(total, u"450 agreed"_s);
        // Leaving the total works nothing out, so the typed words stay whole. Coming back adds up
        // the charges again and gives 500.
        focus(bill, "Text9");
        QCOMPARE(total->text(), u"450 agreed"_s);
        focus(bill, "Text10");
        QCOMPARE(total->text(), u"500"_s);
    }

    void keepsItsEntriesAfterBack()
    {
        testing::Desk desk;
        billing::Form6 &bill = openBill();
        box(bill, "Text2")->setText(u"Asha Rao"_s);
        enterCharges(bill, {u"300"_s});
        QTest::mouseClick(control<QPushButton>(bill, u"Command3"_s), Qt::LeftButton);
        QVERIFY(!bill.isVisible());
        // Compares addresses: showing the bill again must bring back the hidden window itself, not
        // a new one with empty boxes.
        QCOMPARE(&toolkit::show<billing::Form6>(), &bill);
        QCOMPARE(box(bill, "Text2")->text(), u"Asha Rao"_s);
        QCOMPARE(box(bill, "Text6")->text(), u"300"_s);
    }

    // The heading is the club's own from the settings; what is not set keeps the bill's text.
    void headsTheBillWithTheClubsOwnTexts_data()
    {
        QTest::addColumn<QStringList>("settings"); // name, address, phone; "" leaves it unset
        QTest::addColumn<QStringList>("heading");
        QTest::newRow("none set") << QStringList {u""_s, u""_s, u""_s}
                                  << QStringList {u"Torvane Fitness Club"_s,
                                         u"27 Quarry Lane, Millbrook"_s, u"Phone: 0161 496 0732"_s};
        QTest::newRow("all set") << QStringList {u"Ironworks Gym"_s, u"4 Mill Road, Leeds"_s,
            u"0113 496 0001"_s}
                                 << QStringList {u"Ironworks Gym"_s, u"4 Mill Road, Leeds"_s,
                                        u"Phone: 0113 496 0001"_s};
        // The name is trimmed. An address of blanks counts as not set, so the bill's own address
        // stays.
        QTest::newRow("name only, blanks")
            << QStringList {u"  Ironworks Gym "_s, u"  "_s, u""_s}
            << QStringList {
                   u"Ironworks Gym"_s, u"27 Quarry Lane, Millbrook"_s, u"Phone: 0161 496 0732"_s};
    }

    void headsTheBillWithTheClubsOwnTexts()
    {
        QFETCH(QStringList, settings);
        QFETCH(QStringList, heading);
        testing::Desk desk;
        {
            // The inner block ends the QSettings object, whose destructor writes the file out,
            // before the bill is opened.
            QSettings file(desk.settingsPath(), QSettings::IniFormat);
            const QStringList keys {u"club/name"_s, u"club/address"_s, u"club/phone"_s};
            for (int i = 0; i < keys.size(); ++i) {
                // An empty entry leaves its key out of the file altogether, while the entry of two
                // blanks is written as it is. Both cases are thus covered.
                if (!settings.at(i).isEmpty())
                    file.setValue(keys.at(i), settings.at(i));
            }
        }
        billing::Form6 &bill = openBill();
        const QStringList shown {control<QLabel>(bill, u"Label1"_s)->text(),
            control<QLabel>(bill, u"Label2"_s)->text(), control<QLabel>(bill, u"Label3"_s)->text()};
        QCOMPARE(shown, heading);
        for (const char *name : {"Label1", "Label2", "Label3"}) {
            const QLabel *label = control<QLabel>(bill, QString::fromLatin1(name));
            QVERIFY2(label->width() >= label->sizeHint().width(), name); // whole, not cut short
        }
    }

    // The details' captions, in the narrow gaps before their boxes, read at 10 pt at least,
    // whole, and leave every box clear, in the picture that is printed too.
    void detailCaptionsAreReadableAndClearOfTheBoxes()
    {
        testing::Desk desk;
        billing::Form6 &bill = openBill();
        const QList<QLineEdit *> boxes = bill.findChildren<QLineEdit *>();
        QList<QLabel *> captions;
        for (const char *name : {"Label4", "Label5", "Label6", "Label7", "Label8"})
            captions << control<QLabel>(bill, QString::fromLatin1(name));

        for (QLabel *caption : captions) {
            const QString name = caption->objectName();
            QVERIFY2(caption->font().pointSizeF() >= 10, qPrintable(name));
            // Where its text goes: a one-line caption as far as its text reaches.
            QRect text = caption->geometry();
            // A wrapped caption must fit its height at the present width, and each single word
            // must fit the width, since wrapping breaks only between words.
            if (caption->wordWrap()) {
                QVERIFY2(caption->heightForWidth(caption->width()) <= caption->height(),
                    qPrintable(name));
                for (const QString &word : caption->text().split(u' '))
                    QVERIFY2(caption->fontMetrics().horizontalAdvance(word) <= caption->width(),
                        qPrintable(name));
            } else {
                // A label may be wider than its text, and its empty part may lie under a box
                // without harm, so only the text's own width counts.
                text.setWidth(caption->sizeHint().width());
            }
            for (const QLineEdit *box : boxes)
                QVERIFY2(!text.intersects(box->geometry()),
                    qPrintable(name + u" covers "_s + box->objectName()));
        }

        // The bill is pictured with and without the captions. A box whose pixels differ between
        // the two has a caption painted into it.
        const QImage with = bill.grab().toImage();
        for (QLabel *caption : captions)
            caption->hide();
        const QImage without = bill.grab().toImage();
        for (QLabel *caption : captions)
            caption->show();
        for (const QLineEdit *box : boxes) {
            // The box's corner is mapped to the bill's coordinates, which are those of the grabbed
            // picture.
            const QRect area(box->mapTo(&bill, QPoint(0, 0)), box->size());
            QVERIFY2(with.copy(area) == without.copy(area), qPrintable(box->objectName()));
        }
    }

    // Prints through the question and the file name that the desk supplies, then checks the file
    // itself: a PDF of one page, with ink on it. Permissions are compared after taking out the
    // owner's and user's read and write bits, so a file its group may read fails.
    void printsOnePageToPdfWithoutAPrinter()
    {
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("a printer is installed; this would print on paper");
        testing::Desk desk;
        // The answer and the file name are laid ready first, because the click on the print button
        // uses them.
        desk.answers << true;
        desk.saveFileName = desk.dirPath() + u"/bill.pdf"_s;
        billing::Form6 &bill = openBill();
        box(bill, "Text2")->setText(u"Asha Rao"_s);
        QTest::mouseClick(control<QPushButton>(bill, u"Command2"_s), Qt::LeftButton);

        QCOMPARE(desk.questions.size(), 1);
        QFile pdf(*desk.saveFileName);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray content = pdf.readAll();
        QVERIFY(content.startsWith("%PDF"));
        // The word boundary keeps "/Type /Pages", the page tree's own entry, out of the count.
        // Latin-1 turns each byte into one character, so binary parts do no harm.
        QCOMPARE(QString::fromLatin1(content).count(QRegularExpression(u"/Type\\s*/Page\\b"_s)), 1);
        QVERIFY(hasInk(firstImage(content)));
        // A bill holds a member's name and money: for its owner only.
        QCOMPARE(pdf.permissions()
                & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFile::Permissions());
    }
};

TORVANE_TEST(BillTest);
#include "bill_test.moc"
