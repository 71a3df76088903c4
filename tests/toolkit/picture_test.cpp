/*
 * Makes picture files of several kinds and sizes at run time, loads each one with
 * toolkit::loadPicture and checks what comes back. loadPicture_data lists the cases; for each,
 * loadPicture has makeFile create the named file in the desk's folder, loads it with the given
 * box, and compares either the error text or the size and two sample colours. The pictures are red
 * on the left and blue on the right, so a scaled, interlaced or lossy one can be judged by the
 * same two points.
 */
#include "core/error.h"
#include "tests/support/testsupport.h"
#include "toolkit/picture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTest>

#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <vector>

using namespace torvane;

namespace {

const QRgb red = qRgb(220, 0, 0);
const QRgb blue = qRgb(0, 0, 220);

// Writes an RGB PNG row by row (so even a huge one costs no memory here): the left half red,
// the right half blue. When cutShort the file stops after its first few rows.
bool writePng(
    const char *path, int width, int height, bool interlaced, bool cutShort, png_bytep row)
{
    FILE *file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a failure by jumping back here, so a failure in the calls below ends in this
    // branch, which must free both structs and close the file. The row buffer belongs to the
    // caller, so the jump skips no destructor in this function.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // The lowest compression level and no filtering keep the work per row small, which counts when
    // the largest complete picture has 10000 rows of 30000 bytes.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
        interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Must follow png_write_info, which records whether the picture is interlaced. It gives 7 for
    // Adam7 and 1 otherwise, and libpng then expects the whole picture to be handed over that many
    // times, picking the pixels each pass needs.
    const int passes = png_set_interlace_handling(png);
    if (cutShort) {
        png_set_compression_buffer_size(png, 16); // so the few rows written reach the file
        // The header has already promised the full height, so the file ends with most of its rows
        // absent and without an end chunk. In the first Adam7 pass only every eighth row counts,
        // so these 64 calls store 8 rows.
        for (int y = 0; y < 64; ++y)
            png_write_row(png, row);
        png_write_flush(png);
    } else {
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_write_row(png, row);
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only now, so a full disk can first show up in this result.
    return std::fclose(file) == 0;
}

QString makePng(const QString &path, QSize size, bool interlaced = false, bool cutShort = false)
{
    // One row serves for the whole picture because all rows are alike: at 20000 pixels wide it
    // takes 60000 bytes, where the full picture would take 1.2 GB.
    std::vector<png_byte> row(size_t(size.width()) * 3);
    for (int x = 0; x < size.width(); ++x) {
        const QRgb colour = x < size.width() / 2 ? red : blue;
        row[size_t(x) * 3] = png_byte(qRed(colour));
        row[size_t(x) * 3 + 1] = png_byte(qGreen(colour));
        row[size_t(x) * 3 + 2] = png_byte(qBlue(colour));
    }
    if (!writePng(QFile::encodeName(path).constData(), size.width(), size.height(), interlaced,
            cutShort, row.data()))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The file a case names, made in dir.
QString makeFile(const QString &kind, const QDir &dir)
{
    const QString path = dir.filePath(kind);
    // Neither of these cases creates a file. The empty kind must come back as an empty string,
    // because filePath would turn it into the path of the folder itself.
    if (kind.isEmpty() || kind == QLatin1String("missing.png"))
        return kind.isEmpty() ? QString() : path;
    if (kind == QLatin1String("notes.png")) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("Members to call back on Monday\n") < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    if (kind.endsWith(QLatin1String(".jpg"))) {
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(red);
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the image is encoded.
        QPainter(&image).fillRect(200, 0, 200, 200, QColor(blue));
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(95);
        // The huge case depends on this: a progressive file marks its frame with FF C2, the bytes
        // searched for below, while a baseline file uses another marker.
        writer.setProgressiveScanWrite(kind.contains(QLatin1String("progressive")));
        if (!writer.write(image))
            qFatal("cannot encode %s", qPrintable(path));
        if (kind.startsWith(QLatin1String("huge"))) {
            // The frame header claims 20000 × 20000 pixels (height, then width, after the
            // marker, its length and the sample precision).
            const qsizetype frame = data.indexOf("\xFF\xC2");
            // 0x4E20 is 20000. The offset of 5 skips two marker bytes, two length bytes and one
            // precision byte, and the four bytes replaced keep the file's length unchanged.
            const char size[] = {'\x4E', '\x20', '\x4E', '\x20'};
            data.replace(frame + 5, 4, size, 4);
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    if (kind == QLatin1String("cut.png")) {
        // A picture with detail in it, cut off halfway through its data.
        QImage image(400, 200, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, x * y % 256));
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QFile file(path);
        // The first half keeps the header, so the size can still be read and the damage shows only
        // once the pixels are decoded.
        if (!file.open(QIODevice::WriteOnly) || file.write(data.left(data.size() / 2)) < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    if (kind == QLatin1String("small.png"))
        return makePng(path, QSize(40, 30));
    if (kind == QLatin1String("wide.png"))
        return makePng(path, QSize(400, 200));
    if (kind == QLatin1String("interlaced.png"))
        return makePng(path, QSize(400, 200), true);
    if (kind == QLatin1String("100-megapixel.png"))
        return makePng(path, QSize(10000, 10000));
    if (kind == QLatin1String("huge-interlaced.png"))
        return makePng(path, QSize(20000, 20000), true, true);
    qFatal("no such case: %s", qPrintable(kind));
}

bool near(QRgb a, QRgb b)
{
    // Allows for JPEG loss and for scaling: each channel may differ by at most 15, so a red of 205
    // still matches 220 and 204 does not.
    return qAbs(qRed(a) - qRed(b)) < 16 && qAbs(qGreen(a) - qGreen(b)) < 16
        && qAbs(qBlue(a) - qBlue(b)) < 16;
}

} // namespace

class PictureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadPicture_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("fit");
        QTest::addColumn<QSize>("size"); // the picture's size; invalid when it fails
        QTest::addColumn<QString>("error"); // part of the message when it fails

        // A 400 x 200 picture is limited by the width of this box: 137 * 200 / 400 is 68.5,
        // expected as 68. A square one becomes 137 x 137.
        const QSize photoBox(137, 145);
        QTest::newRow("empty path: no picture") << "" << QSize() << QSize() << "";
        QTest::newRow("missing file") << "missing.png" << QSize() << QSize() << "does not exist";
        QTest::newRow("text named .png")
            << "notes.png" << QSize() << QSize() << "does not hold a picture";
        QTest::newRow("truncated png")
            << "cut.png" << QSize() << QSize() << "damaged or incomplete";
        QTest::newRow("truncated png, shrunk")
            << "cut.png" << photoBox << QSize() << "damaged or incomplete";
        // The default QSize is invalid and here means that no box is given. The next row checks
        // that a box larger than the picture does not enlarge it.
        QTest::newRow("png") << "small.png" << QSize() << QSize(40, 30) << "";
        QTest::newRow("png smaller than the box") << "small.png" << photoBox << QSize(40, 30) << "";
        QTest::newRow("png shrunk to the box") << "wide.png" << photoBox << QSize(137, 68) << "";
        QTest::newRow("interlaced png shrunk")
            << "interlaced.png" << photoBox << QSize(137, 68) << "";
        QTest::newRow("jpeg shrunk to the box") << "photo.jpg" << photoBox << QSize(137, 68) << "";
        QTest::newRow("progressive jpeg shrunk")
            << "progressive.jpg" << photoBox << QSize(137, 68) << "";
        QTest::newRow("100-megapixel png")
            << "100-megapixel.png" << photoBox << QSize(137, 137) << "";
        // This file is also cut short, yet the message expected is the one about size, so the size
        // has to be refused before the absent rows are noticed.
        QTest::newRow("too large to decode in full")
            << "huge-interlaced.png" << photoBox << QSize() << "too large to show (20000 x 20000";
        QTest::newRow("progressive jpeg too large to decode")
            << "huge-progressive.jpg" << photoBox << QSize() << "too large to show (20000 x 20000";
    }

    void loadPicture()
    {
        QFETCH(QString, file);
        QFETCH(QSize, fit);
        QFETCH(QSize, size);
        QFETCH(QString, error);
        testing::Desk desk;
        const QString path = makeFile(file, QDir(desk.dirPath()));

        QImage image;
        QString message;
        // The message stays empty unless an Error is thrown, which lets the checks below tell a
        // failure from a picture that is merely null.
        try {
            image = toolkit::loadPicture(path, fit);
        } catch (const Error &e) {
            message = e.message();
        }
        if (!error.isEmpty()) {
            QVERIFY2(message.contains(error), qPrintable(message));
            QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
            return;
        }
        // Compared before the image, so that an unexpected failure prints its own message and not
        // just a wrong size.
        QCOMPARE(message, QString());
        // No error and no valid size is the empty path: the result must be a null image without
        // any complaint.
        if (!size.isValid()) {
            QVERIFY(image.isNull());
            return;
        }
        QCOMPARE(image.size(), size);
        // A quarter and three quarters across lie far from the colour edge, where scaling blends
        // red and blue. At 137 x 68 the points are x = 34 and x = 102, with the edge near 68.
        QVERIFY(near(image.pixel(image.width() / 4, image.height() / 2), red));
        QVERIFY(near(image.pixel(image.width() * 3 / 4, image.height() / 2), blue));
    }
};

TORVANE_TEST(PictureTest);

#include "picture_test.moc"
