#include "data/cursor.h"
#include "data/store.h"
#include "data/tables.h"
#include "shell/dailybackup.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

using namespace torvane;

/// The day's backup runs beside the desk's work; the main window tells of a failure once.
class DailyBackupTest : public QObject
{
    Q_OBJECT

    static void saveAMember(const testing::Desk &desk)
    {
        data::TableCursor members(desk.databasePath(), data::memberTable());
        members.addNew();
        members.setField(data::member::Id, QStringLiteral("1"));
        members.update();
    }

    static void setFolder(const testing::Desk &desk, const QString &folder)
    {
        QSettings(desk.settingsPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("backup/folder"), folder);
    }

private Q_SLOTS:
    void aBackupIsMadeQuietly()
    {
        testing::Desk desk;
        shell::install();
        saveAMember(desk);
        shell::startDailyBackup(desk.databasePath());
        shell::waitForDailyBackup();
        toolkit::show<shell::MDIForm1>();
        QCOMPARE(desk.prompts, QStringList());
        const QDir folder(data::Location(desk.databasePath()).backupFolder());
        QCOMPARE(folder.entryList({QStringLiteral("*.sqlite")}, QDir::Files).size(), 1);
    }

    // A database that cannot be used is said where the operator meets it, by the screen that
    // opens it; the daily backup adds no message naming a backup that could never be made.
    void anUnusableDatabaseIsNotABackupFailure_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("not a database") << QByteArray("Name,Phone\nAsha,555\n");
        QTest::newRow("damaged") << QByteArray();
    }

    void anUnusableDatabaseIsNotABackupFailure()
    {
        QFETCH(QByteArray, contents);
        testing::Desk desk;
        shell::install();
        saveAMember(desk);
        QFile file(desk.databasePath());
        if (contents.isEmpty()) { // the start of the schema garbled, the header kept
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(100));
            file.write(QByteArray(400, '\x5a'));
        } else {
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(contents);
        }
        file.close();
        QFile::remove(desk.databasePath() + QStringLiteral("-wal"));
        QFile::remove(desk.databasePath() + QStringLiteral("-shm"));

        shell::startDailyBackup(desk.databasePath());
        shell::waitForDailyBackup();
        toolkit::show<shell::MDIForm1>();
        QCOMPARE(desk.prompts, QStringList());
    }

    void aFailureIsSaidOnceInTheMainWindow()
    {
        testing::Desk desk;
        shell::install();
        saveAMember(desk);
        // A folder that cannot be made: a file stands where its parent should be.
        const QString blocker = QDir(desk.dirPath()).filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        setFolder(desk, blocker + QStringLiteral("/backups"));

        shell::startDailyBackup(desk.databasePath());
        shell::waitForDailyBackup();
        QCOMPARE(desk.prompts, QStringList()); // not before the main window is there
        auto &main = toolkit::show<shell::MDIForm1>();
        QCOMPARE(desk.prompts,
            QStringList(QStringLiteral("The daily backup failed. No backup of \"%1\" was made: "
                                       "the backup folder \"%2\" cannot be created. Torvane will "
                                       "try again at its next start.")
                            .arg(desk.databasePath(), blocker + QStringLiteral("/backups"))));
        main.hide();
        main.show();
        QCOMPARE(desk.prompts.size(), 1);
    }
};

TORVANE_TEST(DailyBackupTest);

#include "dailybackup_test.moc"
