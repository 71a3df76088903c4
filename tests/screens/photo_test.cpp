/*
 * Checks the photo button of the member and trainer screens. Each test queues in desk.chosenFiles
 * what the file dialog will answer, a path or nullopt for Cancel, one entry for each click on that
 * button. It then clicks the button and reads the shown colour with photo(). writePicture() makes
 * plain one-colour pictures, so a single pixel tells which file is on the screen.
 */
#include "tests/screens/driver.h"
#include "tests/support/testsupport.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

QString writePicture(const Desk &desk, const QString &name, const QColor &colour)
{
    // save() picks the format from the name's suffix; the callers use .png, which is lossless, so
    // the colour read back can be compared exactly.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(colour);
    const QString path = QDir(desk.dirPath()).filePath(name);
    if (!picture.save(path))
        qFatal("cannot write a test picture");
    return path;
}

// The colour in the middle of the screen's photo; invalid when it shows none.
QColor photo(QWidget *form)
{
    const QPixmap shown = form->findChild<QLabel *>(QStringLiteral("Image1"))->pixmap();
    if (shown.isNull())
        return {};
    const QImage image = shown.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

const QString upload = QStringLiteral("uploadimage");

} // namespace

class PhotoPickerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cancelBeforeAnyChoiceShowsNone_data() { bothScreens(); }
    void cancelBeforeAnyChoiceShowsNone()
    {
        QFETCH(QString, screen);
        Desk desk;
        QWidget *form = openScreen(screen).form;
        desk.chosenFiles = {std::nullopt};
        click(*form, upload);
        QVERIFY(desk.prompts.isEmpty());
        QVERIFY(!photo(form).isValid());
    }

    // The dialog keeps its file name, so the picture is shown again.
    void cancelAfterAChoiceShowsTheSamePicture_data() { bothScreens(); }
    void cancelAfterAChoiceShowsTheSamePicture()
    {
        QFETCH(QString, screen);
        Desk desk;
        QWidget *form = openScreen(screen).form;
        desk.chosenFiles = {writePicture(desk, QStringLiteral("red.png"), Qt::red), std::nullopt};
        click(*form, upload);
        QCOMPARE(photo(form), QColor(Qt::red));
        // The second click takes the queued nullopt, so the dialog is cancelled with red.png as
        // its last choice.
        click(*form, upload);
        QCOMPARE(photo(form), QColor(Qt::red));
        QVERIFY(desk.prompts.isEmpty());
    }

    void refusedFileKeepsThePhoto_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("file");
        for (const QString &screen : {QStringLiteral("member"), QStringLiteral("trainer")}) {
            QTest::addRow("%s text named .png", qPrintable(screen))
                << screen << QStringLiteral("notes.png");
            QTest::addRow("%s missing file", qPrintable(screen))
                << screen << QStringLiteral("gone.png");
        }
    }
    void refusedFileKeepsThePhoto()
    {
        QFETCH(QString, screen);
        QFETCH(QString, file);
        Desk desk;
        // A real file whose suffix says PNG and whose content is text. gone.png is not written, so
        // that path leads nowhere.
        QFile notes(QDir(desk.dirPath()).filePath(QStringLiteral("notes.png")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Bring the blue towel on Monday.\n");
        notes.close();
        QWidget *form = openScreen(screen).form;
        // A good picture goes first, so there is a photo to keep when the second file is refused.
        desk.chosenFiles = {writePicture(desk, QStringLiteral("red.png"), Qt::red),
            QDir(desk.dirPath()).filePath(file)};

        click(*form, upload);
        click(*form, upload);

        // One prompt for two clicks: the good picture adds none, the refused file one.
        QCOMPARE(desk.prompts.size(), 1);
        QVERIFY(!desk.prompts[0].isEmpty());
        QCOMPARE(photo(form), QColor(Qt::red));
    }

    // Each screen has its own dialog, remembering its own file.
    void theScreensPhotosAreIndependent()
    {
        Desk desk;
        QWidget *member = openScreen(QStringLiteral("member")).form;
        QWidget *trainer = openScreen(QStringLiteral("trainer")).form;
        // Answers are used in the order of the clicks: member, trainer, member, trainer. With one
        // dialog shared by both screens, the member's cancel would bring back blue, the last file
        // chosen, instead of red.
        desk.chosenFiles = {writePicture(desk, QStringLiteral("red.png"), Qt::red),
            writePicture(desk, QStringLiteral("blue.png"), Qt::blue), std::nullopt, std::nullopt};
        click(*member, upload);
        click(*trainer, upload);
        QCOMPARE(photo(member), QColor(Qt::red));
        QCOMPARE(photo(trainer), QColor(Qt::blue));

        click(*member, upload);
        click(*trainer, upload);
        QCOMPARE(photo(member), QColor(Qt::red));
        QCOMPARE(photo(trainer), QColor(Qt::blue));
        QVERIFY(desk.prompts.isEmpty());
    }

    void recordButtonsLeaveThePhoto_data() { bothScreens(); }
    void recordButtonsLeaveThePhoto()
    {
        QFETCH(QString, screen);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        desk.chosenFiles = {writePicture(desk, QStringLiteral("red.png"), Qt::red)};
        click(*form.form, upload);

        click(*form.form, form.addNew);
        box(form.form, QStringLiteral("Text1"))->setText(QStringLiteral("5"));
        click(*form.form, form.save);
        // The ID box still holds 5, so this finds the row just saved by its ID and adds no prompt;
        // the row is then current for Delete.
        click(*form.form, QStringLiteral("findbtn"));
        click(*form.form, form.remove);

        QCOMPARE(desk.prompts,
            (QStringList {QStringLiteral("Record save"), QStringLiteral("Record Deleted")}));
        QCOMPARE(photo(form.form), QColor(Qt::red));
    }
};

TORVANE_TEST(PhotoPickerTest);

#include "photo_test.moc"
