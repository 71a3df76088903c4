// Peak memory and time of loading one picture for the photo box, one load a process:
//   bench_picture make <folder>               writes the 100-megapixel pictures measured
//   bench_picture ours <file> [limit in MB]   toolkit::loadPicture
//   bench_picture qt <file> [limit in MB]     QImageReader alone, with setScaledSize
//   bench_picture none <file>                 no load: the process's own floor
// The limit is QImageReader's allocation limit (0: none; Qt's default when left out). Prints the
// way, the limit, the file's name, the result (its size or the message), the load's
// milliseconds and the process's peak resident set in MiB. A load that fails still exits 0.

#include "toolkit/picture.h"

#include "core/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

// The member screen's photo box.
const QSize fit(137, 145);

// 10000 × 10000, the left half red and the right half blue, as the tests draw it.
QImage hundredMegapixels(QImage::Format format)
{
    QImage image(10000, 10000, QImage::Format_Mono);
    image.setColorTable({qRgb(220, 0, 0), qRgb(0, 0, 220)});
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        std::memset(row, 0x00, 625);
        std::memset(row + 625, 0xFF, size_t(image.bytesPerLine()) - 625);
    }
    return format == QImage::Format_Mono ? image : image.convertToFormat(format);
}

bool write(const QDir &folder, const char *name, const QImage &image, bool progressive = false)
{
    QImageWriter writer(folder.filePath(QString::fromLatin1(name)));
    writer.setProgressiveScanWrite(progressive);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "%s: %s\n", name, qPrintable(writer.errorString()));
    return false;
}

QImage loadWithReader(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.width() > fit.width() || stored.height() > fit.height())
        reader.setScaledSize(stored.scaled(fit, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        throw torvane::Error(reader.errorString());
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("make")) {
        const QDir folder(args[1]);
        const QImage mono = hundredMegapixels(QImage::Format_Mono);
        const bool made = write(folder, "100-megapixel.jpg", mono)
            && write(folder, "100-megapixel-progressive.jpg", mono, true)
            && write(folder, "100-megapixel-1bit.png", mono)
            && write(folder, "100-megapixel-rgb.png", hundredMegapixels(QImage::Format_RGB888));
        return made ? 0 : 1;
    }
    const QStringList ways {QStringLiteral("ours"), QStringLiteral("qt"), QStringLiteral("none")};
    if (args.size() < 2 || args.size() > 3 || !ways.contains(args[0])) {
        std::fprintf(
            stderr, "usage: bench_picture make <folder> | ours|qt|none <file> [limit in MB]\n");
        return 2;
    }
    if (args.size() == 3)
        QImageReader::setAllocationLimit(args[2].toInt());
    QString result;
    QElapsedTimer timer;
    timer.start();
    try {
        QImage image;
        if (args[0] == QLatin1String("ours"))
            image = torvane::toolkit::loadPicture(args[1], fit);
        else if (args[0] == QLatin1String("qt"))
            image = loadWithReader(args[1]);
        result = QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
    } catch (const torvane::Error &e) {
        result = QStringLiteral("failed: %1").arg(e.message());
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s\tlimit %d MB\t%s\t%s\t%.0f ms\t%.1f MiB\n", qPrintable(args[0]),
        QImageReader::allocationLimit(), qPrintable(QFileInfo(args[1]).fileName()),
        qPrintable(result), ms, double(usage.ru_maxrss) / 1024);
    return 0;
}
