#include "toolkit/picture.h"

#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <csetjmp>
#include <png.h>
#include <vector>

namespace torvane::toolkit {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

Error outOfMemory(const QString &path)
{
    return Error(QStringLiteral("Not enough memory to load the picture \"%1\".").arg(shown(path)));
}

Error damaged(const QString &path)
{
    return Error(
        QStringLiteral("The picture file \"%1\" is damaged or incomplete.").arg(shown(path)));
}

// Averages each block of source pixels into one pixel of the result, a source row at a time,
// so a picture of any size needs only one row and the result in memory.
class Shrinker
{
public:
    Shrinker(QSize source, QSize target)
        : m_sourceHeight(source.height())
        , m_targetHeight(target.height())
        , m_image(target, QImage::Format_ARGB32_Premultiplied)
        , m_column(size_t(source.width()))
        , m_columnCount(size_t(target.width()))
        , m_sums(size_t(target.width()) * 4)
    {
        for (size_t x = 0; x < m_column.size(); ++x) {
            m_column[x] = int(qint64(x) * target.width() / source.width());
            ++m_columnCount[size_t(m_column[x])];
        }
    }

    bool isNull() const { return m_image.isNull(); }

    /// Adds source row y: width × RGBA, 8 bits each, not premultiplied.
    void addRow(int y, const uchar *rgba)
    {
        for (const int c : m_column) {
            const quint64 alpha = rgba[3];
            quint64 *sum = &m_sums[size_t(c) * 4];
            sum[0] += rgba[0] * alpha;
            sum[1] += rgba[1] * alpha;
            sum[2] += rgba[2] * alpha;
            sum[3] += alpha;
            rgba += 4;
        }
        ++m_rowsInBand;
        const int band = targetRow(y);
        if (y + 1 == m_sourceHeight || targetRow(y + 1) != band)
            flush(band);
    }

    QImage image() const { return m_image; }

private:
    int targetRow(int y) const { return int(qint64(y) * m_targetHeight / m_sourceHeight); }

    void flush(int band)
    {
        auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(band));
        for (size_t c = 0; c < m_columnCount.size(); ++c) {
            quint64 *sum = &m_sums[c * 4];
            const quint64 count = quint64(m_columnCount[c]) * quint64(m_rowsInBand);
            const auto average = [&](quint64 total, quint64 divisor) {
                return int((total + divisor / 2) / divisor);
            };
            out[c] = qRgba(average(sum[0], count * 255), average(sum[1], count * 255),
                average(sum[2], count * 255), average(sum[3], count));
            sum[0] = sum[1] = sum[2] = sum[3] = 0;
        }
        m_rowsInBand = 0;
    }

    int m_sourceHeight;
    int m_targetHeight;
    QImage m_image;
    std::vector<int> m_column; // source column → result column
    std::vector<int> m_columnCount; // source columns per result column
    std::vector<quint64> m_sums; // premultiplied R, G, B and A per result column
    int m_rowsInBand = 0;
};

// libpng reports errors by jumping back to the setjmp of the function that called it, so the
// functions holding a setjmp keep no objects with destructors of their own.
void readFromFile(png_structp png, png_bytep data, size_t length)
{
    auto *file = static_cast<QFile *>(png_get_io_ptr(png));
    if (file->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
        png_error(png, "unexpected end of file");
}

[[noreturn]] void fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp)
{ }

bool readHeader(png_structp png, png_infop info, bool *opaque)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    *opaque = !(png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA)
        && !png_get_valid(png, info, PNG_INFO_tRNS);
    // Every layout becomes 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    return true;
}

bool readRows(png_structp png, png_infop info, png_bytep row, Shrinker &shrinker, int height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        shrinker.addRow(y, row);
    }
    png_read_end(png, info);
    return true;
}

struct PngReadStruct
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~PngReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Decodes a non-interlaced PNG straight to target size. A null image means it is interlaced
// (its rows arrive in seven passes, so it cannot be shrunk on the way in).
QImage readPngShrunk(QFile &file, QSize target, const QString &path)
{
    PngReadStruct read;
    if (!read.png || !read.info)
        throw outOfMemory(path);
    png_set_read_fn(read.png, &file, readFromFile);
    bool opaque = false;
    if (!readHeader(read.png, read.info, &opaque))
        throw damaged(path);
    if (png_get_interlace_type(read.png, read.info) != PNG_INTERLACE_NONE)
        return {};
    const QSize source(int(png_get_image_width(read.png, read.info)),
        int(png_get_image_height(read.png, read.info)));
    if (png_get_rowbytes(read.png, read.info) != size_t(source.width()) * 4)
        throw damaged(path);
    Shrinker shrinker(source, target);
    if (shrinker.isNull())
        throw outOfMemory(path);
    std::vector<png_byte> row(size_t(source.width()) * 4);
    if (!readRows(read.png, read.info, row.data(), shrinker, source.height()))
        throw damaged(path);
    QImage image = shrinker.image();
    if (opaque)
        image.convertTo(QImage::Format_RGB32);
    return image;
}

// The DCT coefficients libjpeg keeps while decoding a progressive JPEG: all of them, for the
// whole picture, until the last scan, whatever size it is decoded at. 0 for other JPEGs.
qint64 progressiveJpegCoefficients(QIODevice &file)
{
    const auto byte = [&file]() -> int {
        char c;
        return file.getChar(&c) ? uchar(c) : -1;
    };
    const auto word = [&byte]() -> int {
        const int high = byte();
        const int low = byte();
        return high < 0 || low < 0 ? -1 : high << 8 | low;
    };
    if (byte() != 0xFF || byte() != 0xD8)
        return 0;
    for (;;) {
        int marker = byte();
        if (marker != 0xFF)
            return 0;
        while (marker == 0xFF)
            marker = byte();
        if (marker < 0 || marker == 0xD9 || marker == 0xDA) // end, or the scans begin
            return 0;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) // no length follows
            continue;
        const int length = word();
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC;
        if (length < 2)
            return 0;
        if (!frame) {
            if (file.skip(length - 2) != length - 2)
                return 0;
            continue;
        }
        if ((marker & 0x03) != 0x02) // SOF2, SOF6, SOF10 and SOF14 are the progressive ones
            return 0;
        byte(); // sample precision
        const int height = word();
        const int width = word();
        const int count = byte();
        struct Sampling
        {
            int h = 1, v = 1;
        };
        std::vector<Sampling> components(size_t(qMax(count, 0)));
        int maxH = 1, maxV = 1;
        for (Sampling &c : components) {
            byte(); // component id
            const int factors = byte();
            byte(); // quantisation table
            c = {qMax(factors >> 4, 1), qMax(factors & 0x0F, 1)};
            maxH = qMax(maxH, c.h);
            maxV = qMax(maxV, c.v);
        }
        if (height <= 0 || width <= 0 || components.empty())
            return 0;
        const auto blocks = [](qint64 samples, int factor, int maxFactor) {
            const qint64 perComponent = (samples * factor + maxFactor * 8 - 1) / (maxFactor * 8);
            return (perComponent + factor - 1) / factor * factor; // whole MCUs
        };
        qint64 total = 0;
        for (const Sampling &c : components)
            total += blocks(width, c.h, maxH) * blocks(height, c.v, maxV) * 64 * 2;
        return total;
    }
}

// libjpeg decodes a JPEG whose data stops early with the missing part in grey, and only warns.
// A complete one has its end marker after the scans. The segments before the first scan are
// skipped by their lengths, since an Exif thumbnail there holds an end marker of its own.
bool jpegIsComplete(QIODevice &file)
{
    const auto byte = [&file]() -> int {
        char c;
        return file.getChar(&c) ? uchar(c) : -1;
    };
    if (byte() != 0xFF || byte() != 0xD8)
        return true; // not a layout judged here; the decoder decides
    for (;;) {
        int marker = byte();
        if (marker != 0xFF)
            return true;
        while (marker == 0xFF)
            marker = byte();
        if (marker < 0)
            return false;
        if (marker == 0xD9) // ends before any scan: the decoder finds no picture
            return true;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) // no length follows
            continue;
        const int high = byte();
        const int low = byte();
        if (high < 0 || low < 0)
            return false;
        const int length = high << 8 | low;
        if (length < 2)
            return true;
        if (file.skip(length - 2) != length - 2)
            return false;
        if (marker == 0xDA) // the first scan
            break;
    }
    // In the scans a 0xFF byte is followed by 0x00 (a data byte), a restart marker or the
    // marker of the next segment; the end marker is 0xFF 0xD9.
    bool afterFF = false;
    for (;;) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            return false;
        for (const char c : chunk) {
            if (afterFF && uchar(c) == 0xD9)
                return true;
            afterFF = uchar(c) == 0xFF;
        }
    }
}

// Formats whose readers decode straight to a smaller size; the others decode in full first.
bool decodesScaled(const QByteArray &format)
{
    return format == "jpeg" || format == "svg" || format == "svgz";
}

} // namespace

QImage loadPicture(const QString &path, QSize fit)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists())
        throw Error(QStringLiteral("The picture file \"%1\" does not exist.").arg(shown(path)));
    const Error notPicture(
        QStringLiteral("The file \"%1\" does not hold a picture that can be shown.")
            .arg(shown(path)));
    if (info.isDir())
        throw notPicture;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The picture file \"%1\" cannot be read: %2")
                        .arg(shown(path), file.errorString()));

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        throw notPicture;
    const QByteArray format = reader.format();
    const QSize stored = reader.size();
    QSize target;
    if (fit.isValid() && stored.isValid()) {
        // The size limit applies to the picture as displayed, which may be turned a quarter.
        const QSize box = reader.transformation() & QImageIOHandler::TransformationRotate90
            ? fit.transposed()
            : fit;
        if (stored.width() > box.width() || stored.height() > box.height())
            target = stored.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }

    if (format == "png" && target.isValid()) {
        file.seek(0);
        const QImage shrunk = readPngShrunk(file, target, path);
        if (!shrunk.isNull())
            return shrunk;
        file.seek(0);
        reader.setDevice(nullptr);
        reader.setDevice(&file);
    }

    // Refuse up front what the reader would hold beyond its allocation limit: the picture as
    // decoded and, for a progressive JPEG, all of its coefficients.
    const QSize decoded = target.isValid() && decodesScaled(format) ? target : stored;
    qint64 held = decoded.isValid() ? qint64(decoded.width()) * decoded.height() * 4 : 0;
    bool complete = true;
    if (format == "jpeg") {
        const qint64 readerPosition = file.pos();
        file.seek(0);
        held += progressiveJpegCoefficients(file);
        file.seek(0);
        complete = jpegIsComplete(file);
        file.seek(readerPosition);
    }
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && held > limit)
        throw Error(QStringLiteral("The picture in \"%1\" is too large to show (%2 x %3 pixels).")
                        .arg(shown(path))
                        .arg(stored.width())
                        .arg(stored.height()));

    if (!complete)
        throw damaged(path);

    if (target.isValid())
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        throw damaged(path);
    return image;
}

} // namespace torvane::toolkit
