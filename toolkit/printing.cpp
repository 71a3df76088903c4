#include "toolkit/printing.h"

#include "core/error.h"
#include "toolkit/prompts.h"
#include "toolkit/widgets.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <optional>

namespace torvane::toolkit {

namespace {

// The screen's client area drawn at the size it takes on the page, so its text stays sharp
// on paper instead of being a blown-up screen grab.
QImage renderForPage(QWidget *screen, QSize onPage)
{
    // The ratio lets render() work in the screen's own coordinates while painting more pixels: a
    // screen 1000 wide drawn 3000 wide gets a ratio of 3.
    const qreal scale = qreal(onPage.width()) / screen->width();
    QImage image(onPage, QImage::Format_RGB32);
    if (image.isNull())
        throw Error(QStringLiteral("Not enough memory to print this screen."));
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    screen->render(&image);
    return image;
}

// The PDF file the operator names in the file-save dialog, ".pdf" added when missing; empty
// for a cancel.
QString askPdfName(QWidget *parent)
{
    const auto chosen = askSaveFileName(parent, QStringLiteral("PDF files (*.pdf)"));
    if (!chosen || chosen->isEmpty())
        return {};
    QString name = *chosen;
    // Only the part after the last dot counts, in either case: "list.PDF" stays as it is,
    // "list.v2" becomes "list.v2.pdf".
    if (QFileInfo(name).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        name += QLatin1String(".pdf");
    return name;
}

QString pdfFailed(const QString &name)
{
    return QStringLiteral("The PDF file \"%1\" could not be written.")
        .arg(QDir::toNativeSeparators(name));
}

// A PDF being written: into a hidden file beside its name, readable by its owner only (a page
// holds members' names and money), which takes the name once it is whole.
class PdfFile
{
public:
    explicit PdfFile(const QString &name)
        : m_name(name)
        , m_file(QFileInfo(name).absoluteDir().filePath(QStringLiteral(".torvane-XXXXXX.pdf")))
    {
        if (!m_file.open())
            throw Error(pdfFailed(name));
        m_file.close();
    }

    std::unique_ptr<QPrinter> printer() const
    {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(m_file.fileName());
        return printer;
    }

    void keep()
    {
        if (QFileInfo(m_file.fileName()).size() == 0
            || std::rename(QFile::encodeName(m_file.fileName()).constData(),
                   QFile::encodeName(m_name).constData())
                != 0)
            throw Error(pdfFailed(m_name));
        m_file.setAutoRemove(false);
    }

private:
    QString m_name;
    QTemporaryFile m_file;
};

// Prints document as QTextDocument does it on a printer of its own: a copy laid out on the
// printer's pages, with page numbers.
void printOn(
    QPrinter &printer, const QTextDocument &document, const QString &title, const QString &failed)
{
    printer.setDocName(title);
    document.print(&printer);
    if (printer.printerState() == QPrinter::Error)
        throw Error(failed);
}

} // namespace

void printDocument(QWidget *parent, const QTextDocument &document, const QString &title)
{
    const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
    if (defaultPrinter.isNull()) {
        if (!askYesNo(
                QStringLiteral("No printer is installed. Save the page as a PDF file instead?")))
            return;
        saveDocumentAsPdf(parent, document, title);
        return;
    }
    QPrinter printer(defaultPrinter, QPrinter::HighResolution);
    printOn(printer, document, title,
        QStringLiteral("The printer \"%1\" could not print this page.")
            .arg(defaultPrinter.printerName()));
}

void saveDocumentAsPdf(QWidget *parent, const QTextDocument &document, const QString &title)
{
    const QString name = askPdfName(parent);
    if (name.isEmpty())
        return;
    PdfFile pdf(name);
    const auto printer = pdf.printer();
    printer->setPageSize(QPageSize(QPageSize::A4));
    printOn(*printer, document, title, pdfFailed(name));
    pdf.keep();
}

void printScreen(QWidget *screen)
{
    // A screen that scrolls prints all of its page, not the part in view.
    QWidget *const page = wholePage(screen);
    if (page->size().isEmpty())
        throw Error(QStringLiteral("This screen has nothing to print."));
    const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
    std::unique_ptr<QPrinter> printer;
    QString pdfName;
    std::optional<PdfFile> pdf;
    if (defaultPrinter.isNull()) {
        if (!askYesNo(
                QStringLiteral("No printer is installed. Save the page as a PDF file instead?")))
            return;
        pdfName = askPdfName(screen);
        if (pdfName.isEmpty())
            return;
        printer = pdf.emplace(pdfName).printer();
    } else {
        printer = std::make_unique<QPrinter>(defaultPrinter, QPrinter::HighResolution);
    }
    printer->setResolution(300);
    printer->setDocName(screen->windowTitle());
    printer->setPageOrientation(
        page->width() > page->height() ? QPageLayout::Landscape : QPageLayout::Portrait);

    const QString failed = pdfName.isEmpty()
        ? QStringLiteral("The printer \"%1\" could not print this screen.")
              .arg(defaultPrinter.printerName())
        : pdfFailed(pdfName);
    QPainter painter;
    if (!painter.begin(printer.get()))
        throw Error(failed);
    const QSize onPage = page->size().scaled(painter.viewport().size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(0, 0), onPage), renderForPage(page, onPage));
    if (!painter.end() || printer->printerState() == QPrinter::Error)
        throw Error(failed);
    if (pdf)
        pdf->keep();
}

} // namespace torvane::toolkit
