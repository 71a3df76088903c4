#include "screens/member.h"
#include "tests/screens/driver.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <cstring>

using namespace torvane;
using namespace torvane::testing;

namespace {

const QRgb red = qRgb(220, 0, 0);
const QRgb blue = qRgb(0, 0, 220);

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24
        && qAbs(qBlue(a) - qBlue(b)) < 24;
}

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qFatal("cannot encode a %s test picture: %s", format, qPrintable(writer.errorString()));
    return data;
}

// A picture with detail in every block, so that a cut shows in the decoded data.
QImage detailed()
{
    QImage image(400, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, x * y % 256));
    return image;
}

// 10000 × 10000 pixels, left half red and right half blue, held at one bit a pixel (12.5 MB)
// while it is encoded.
QImage hundredMegapixels()
{
    QImage image(10000, 10000, QImage::Format_Mono);
    image.setColorTable({red, blue});
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        std::memset(row, 0x00, 625);
        std::memset(row + 625, 0xFF, size_t(image.bytesPerLine()) - 625);
    }
    return image;
}

QString write(const Desk &desk, const QString &name, const QByteArray &data)
{
    const QString path = QDir(desk.dirPath()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The file a case names, written into the desk's folder.
QString makeFile(const Desk &desk, const QString &kind)
{
    if (kind == QLatin1String("cut.png")) {
        const QByteArray png = encode(detailed(), "png");
        return write(desk, kind, png.left(png.size() / 2));
    }
    if (kind == QLatin1String("cut.jpg")) {
        const QByteArray jpeg = encode(detailed(), "jpeg");
        return write(desk, kind, jpeg.left(jpeg.size() / 2));
    }
    if (kind == QLatin1String("headless.jpg")) // cut inside its headers
        return write(desk, kind, encode(detailed(), "jpeg").left(100));
    if (kind == QLatin1String("100-megapixel.jpg"))
        return write(desk, kind, encode(hundredMegapixels(), "jpeg"));
    if (kind == QLatin1String("100-megapixel-1bit.png"))
        return write(desk, kind, encode(hundredMegapixels(), "png"));
    if (kind == QLatin1String("red.png")) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(red);
        return write(desk, kind, encode(image, "png"));
    }
    qFatal("no such case: %s", qPrintable(kind));
}

QLabel *photoBox(QWidget *form)
{
    return control<QLabel>(*form, QStringLiteral("Image1"));
}

} // namespace

// Picture files an operator may pick for a member's photo, beyond the plain refusals in the
// photo picker's own test: each is refused with a message naming the file, keeping the photo
// shown before, or shown at no more than the photo box's size whatever its own size.
class PictureFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void memberPhotoFromFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error"); // part of the message; empty when it is shown
        QTest::newRow("truncated png") << "cut.png"
                                       << "damaged or incomplete";
        QTest::newRow("truncated jpeg") << "cut.jpg"
                                        << "damaged or incomplete";
        QTest::newRow("jpeg cut in its headers") << "headless.jpg"
                                                 << "damaged or incomplete";
        QTest::newRow("100-megapixel jpeg") << "100-megapixel.jpg"
                                            << "";
        QTest::newRow("100-megapixel 1-bit png") << "100-megapixel-1bit.png"
                                                 << "";
    }

    void memberPhotoFromFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        Desk desk;
        QWidget *form = openScreen(QStringLiteral("member")).form;
        const QString path = makeFile(desk, file);
        desk.chosenFiles = {makeFile(desk, QStringLiteral("red.png")), path};
        click(*form, QStringLiteral("uploadimage"));
        QVERIFY(desk.prompts.isEmpty());
        const qint64 before = photoBox(form)->pixmap().cacheKey();

        click(*form, QStringLiteral("uploadimage"));

        const QPixmap shown = photoBox(form)->pixmap();
        if (!error.isEmpty()) {
            QCOMPARE(desk.prompts.size(), 1);
            QVERIFY2(desk.prompts[0].contains(error), qPrintable(desk.prompts[0]));
            QVERIFY2(desk.prompts[0].contains(QDir::toNativeSeparators(path)),
                qPrintable(desk.prompts[0]));
            QCOMPARE(shown.cacheKey(), before);
            return;
        }
        QCOMPARE(desk.prompts, QStringList());
        QVERIFY(!shown.isNull());
        // Loaded at the box's size on the screen: a few hundred pixels, not 100 million.
        const QSize box = photoBox(form)->size() * photoBox(form)->devicePixelRatioF();
        QVERIFY2(shown.width() <= box.width() && shown.height() <= box.height(),
            qPrintable(QStringLiteral("%1 x %2 in a box of %3 x %4")
                           .arg(shown.width())
                           .arg(shown.height())
                           .arg(box.width())
                           .arg(box.height())));
        QVERIFY(shown.width() >= box.width() - 1 || shown.height() >= box.height() - 1);
        const QImage image = shown.toImage();
        QVERIFY(near(image.pixel(image.width() / 4, image.height() / 2), red));
        QVERIFY(near(image.pixel(image.width() * 3 / 4, image.height() / 2), blue));
    }
};

TORVANE_TEST(PictureFilesTest);

#include "picture_files_test.moc"
