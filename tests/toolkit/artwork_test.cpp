/*
 * Tests how SVG artwork is drawn as a screen's backdrop and into an image. A plain red picture is
 * painted on widgets of different shapes, and a pixel that is not red shows an edge the picture
 * missed. A second test gives a path that does not exist and expects a transparent image of the
 * full size.
 */
#include "tests/support/testsupport.h"
#include "toolkit/artwork.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace torvane;

namespace {

// Artwork twice as wide as it is tall, red all over.
QString writeRedArtwork(const QTemporaryDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("red.svg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100">)"
               R"(<rect width="200" height="100" fill="#ff0000"/></svg>)");
    return path;
}

class Screen : public QWidget
{
public:
    explicit Screen(const QString &artwork)
        : backdrop(artwork)
    { }

protected:
    void paintEvent(QPaintEvent *) override { backdrop.paint(this); }

private:
    toolkit::Backdrop backdrop;
};

} // namespace

class ArtworkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever the screen's shape, the artwork reaches every edge: no black bars.
    void backdropCoversTheScreen_data()
    {
        QTest::addColumn<QSize>("size");
        // To cover 600x100, the 200x100 artwork must grow threefold to 600x300; to cover 150x400
        // it must grow fourfold to 800x400.
        QTest::newRow("wider than the artwork") << QSize(600, 100);
        QTest::newRow("taller than the artwork") << QSize(150, 400);
        QTest::newRow("same shape") << QSize(400, 200);
    }

    void backdropCoversTheScreen()
    {
        QFETCH(QSize, size);
        const QTemporaryDir folder;
        Screen screen(writeRedArtwork(folder));
        screen.resize(size);
        // grab() paints the widget into a pixmap through paintEvent(), so the screen need not be
        // shown.
        const QImage shot = screen.grab().toImage();
        const int right = size.width() - 1, bottom = size.height() - 1;
        for (const QPoint at : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom),
                 QPoint(right, bottom), QPoint(right / 2, 0), QPoint(0, bottom / 2)})
            QCOMPARE(shot.pixelColor(at), QColor(Qt::red));
    }

    void unreadableArtworkDrawsNothing()
    {
        const QImage image = toolkit::drawArtwork(QStringLiteral("/no/such/art.svg"), {40, 30}, 2);
        // A 40x30 image at ratio 2 has 80x60 real pixels, so (40, 30) below is its centre.
        QCOMPARE(image.size(), QSize(80, 60));
        QCOMPARE(image.devicePixelRatio(), 2.0);
        QCOMPARE(image.pixelColor(40, 30).alpha(), 0);
    }
};

TORVANE_TEST(ArtworkTest);

#include "artwork_test.moc"
