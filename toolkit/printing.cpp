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
#include <QWidget>

#include <memory>

namespace torvane::toolkit {

namespace {

// The screen's client area drawn at the size it takes on the page, so its text stays sharp
// on paper instead of being a blown-up screen grab.
QImage renderForPage(QWidget *screen, QSize onPage)
{
    const qreal scale = qreal(onPage.width()) / screen->width();
    QImage image(onPage, QImage::Format_RGB32);
    if (image.isNull())
        throw Error(QStringLiteral("Not enough memory to print this screen."));
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    screen->render(&image);
    return image;
}

} // namespace

void printScreen(QWidget *screen)
{
    // A screen that scrolls prints all of its page, not the part in view.
    QWidget *const page = wholePage(screen);
    if (page->size().isEmpty())
        throw Error(QStringLiteral("This screen has nothing to print."));
    const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
    std::unique_ptr<QPrinter> printer;
    QString pdfName;
    if (defaultPrinter.isNull()) {
        if (!askYesNo(
                QStringLiteral("No printer is installed. Save the page as a PDF file instead?")))
            return;
        const auto chosen = askSaveFileName(screen, QStringLiteral("PDF files (*.pdf)"));
        if (!chosen || chosen->isEmpty())
            return;
        pdfName = *chosen;
        if (QFileInfo(pdfName).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
            pdfName += QLatin1String(".pdf");
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfName);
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
        : QStringLiteral("The PDF file \"%1\" could not be written.")
              .arg(QDir::toNativeSeparators(pdfName));
    QPainter painter;
    if (!painter.begin(printer.get()))
        throw Error(failed);
    const QSize onPage = page->size().scaled(painter.viewport().size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(0, 0), onPage), renderForPage(page, onPage));
    if (!painter.end() || printer->printerState() == QPrinter::Error)
        throw Error(failed);
    if (!pdfName.isEmpty() && QFileInfo(pdfName).size() == 0)
        throw Error(failed);
}

} // namespace torvane::toolkit
