/*
 * Checks what toolkit::printScreen does on a machine without a printer: it asks whether to save a
 * PDF instead, and writes one only if the user agrees and names a file. The desk supplies the
 * answers and the file name beforehand and records the questions and prompts, so no dialog waits
 * for a person. The printing runs inside runHandler, and an error arrives as a prompt. One test
 * inspects the PDF itself, the other the ways in which none is made.
 */
#include "core/error.h"
#include "tests/support/testsupport.h"
#include "toolkit/handlers.h"
#include "toolkit/printing.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTest>

using namespace torvane;
using testing::firstImage;

namespace {

// A screen to print: a red panel on its left half and a caption.
class Bill : public QWidget
{
public:
    Bill()
    {
        resize(600, 400);
        panel->setGeometry(0, 0, 300, 400);
        // Without this the panel would not fill itself with the palette's window colour, and the
        // red set below would not show.
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, Qt::red);
        panel->setPalette(palette);
        caption->setGeometry(350, 50, 200, 40);
    }

    // These initialisers run before the constructor's body, which already uses both widgets. As
    // children of the screen they are deleted with it.
    QFrame *panel = new QFrame(this);
    QLabel *caption = new QLabel(QStringLiteral("Total Fees"), this);
};

bool skipWithPrinter()
{
    return !QPrinterInfo::defaultPrinter().isNull();
}

} // namespace

class PrintingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutPrinterSavesAPdf()
    {
        if (skipWithPrinter())
            QSKIP("a printer is installed; this would print on paper");
        testing::Desk desk;
        Bill bill;
        bill.show();
        desk.answers = {true};
        desk.saveFileName = QDir(desk.dirPath()).filePath(QStringLiteral("bill")); // no suffix

        toolkit::runHandler([&] { toolkit::printScreen(&bill); });

        QCOMPARE(desk.prompts, QStringList());
        QCOMPARE(desk.questions.size(), 1);
        QVERIFY(desk.questions.first().contains(QStringLiteral("No printer")));
        QFile file(*desk.saveFileName + QStringLiteral(".pdf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        // The word boundary keeps the page tree, /Type /Pages, out of the count, so only real
        // pages are counted.
        QCOMPARE(
            QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b"))),
            1);

        // The page carries the screen, drawn sharper than on screen, in its proportions.
        const QImage page = firstImage(pdf);
        QVERIFY(!page.isNull());
        QVERIFY2(page.width() > 2 * bill.width(), qPrintable(QString::number(page.width())));
        // The screen is 600 x 400, so ten times its proportion is 15; rounding accepts a page
        // image from about 1.45 to 1.55.
        QCOMPARE(qRound(10.0 * page.width() / page.height()), 15);
        const QColor panel = page.pixelColor(page.width() / 4, page.height() / 2);
        QVERIFY2(
            panel.red() > 200 && panel.green() < 60 && panel.blue() < 60, qPrintable(panel.name()));
        // On the screen this point is (450, 300), right of the red panel and below the caption,
        // which ends at y = 90. Red would give a green value near 0.
        const QColor beside = page.pixelColor(page.width() * 3 / 4, page.height() * 3 / 4);
        QVERIFY2(beside.green() > 150, qPrintable(beside.name()));
    }

    void withoutPrinterNothingUnlessAsked_data()
    {
        QTest::addColumn<bool>("savePdf");
        QTest::addColumn<QString>("fileName"); // empty: the save dialog is cancelled
        QTest::addColumn<QString>("message");
        // A usable file name is set even here, so the absence of a file is due to the refusal
        // alone.
        QTest::newRow("declined") << false << "bill.pdf"
                                  << "";
        QTest::newRow("save cancelled") << true << ""
                                        << "";
        QTest::newRow("folder missing") << true << "gone/bill.pdf"
                                        << "could not be written";
    }

    void withoutPrinterNothingUnlessAsked()
    {
        if (skipWithPrinter())
            QSKIP("a printer is installed; this would print on paper");
        QFETCH(bool, savePdf);
        QFETCH(QString, fileName);
        QFETCH(QString, message);
        testing::Desk desk;
        Bill bill;
        desk.answers = {savePdf};
        const QString path = QDir(desk.dirPath()).filePath(fileName);
        if (!fileName.isEmpty())
            desk.saveFileName = path;

        toolkit::runHandler([&] { toolkit::printScreen(&bill); });

        // With an empty name the path is the desk's folder itself, which exists, so that case is
        // exempt.
        QVERIFY(!QFile::exists(path) || fileName.isEmpty());
        if (message.isEmpty()) {
            QCOMPARE(desk.prompts, QStringList());
        } else {
            QCOMPARE(desk.prompts.size(), 1);
            QVERIFY(desk.prompts.first().contains(message));
            QVERIFY(desk.prompts.first().contains(QDir::toNativeSeparators(path)));
        }
    }
};

TORVANE_TEST(PrintingTest);

#include "printing_test.moc"
