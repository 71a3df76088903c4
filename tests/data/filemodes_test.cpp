#include "core/error.h"
#include "data/cursor.h"
#include "data/filemodes.h"
#include "data/tables.h"
#include "tests/data/rawdb.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace torvane;
using torvane::testing::fillMembers;
using torvane::testing::LogCapture;

namespace {
// The permission bits of path, or -1 when it is missing.
int modeOf(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The modes of the database file and SQLite's side files (-wal, -shm) while a cursor of the
// program's own has saved a member and is still open.
QList<int> modesWhileSaving(const QString &path)
{
    data::TableCursor members(path, data::memberTable());
    members.addNew();
    members.setField(0, QStringLiteral("1"));
    members.update();
    return {
        modeOf(path), modeOf(path + QStringLiteral("-wal")), modeOf(path + QStringLiteral("-shm"))};
}
} // namespace

/// Members' records stay private on a shared computer, whatever the umask.
class FileModesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newFilesAreTheOwnersOnly_data()
    {
        QTest::addColumn<int>("umask");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
    }

    void newFilesAreTheOwnersOnly()
    {
        QFETCH(int, umask);
        const mode_t saved = ::umask(mode_t(umask));
        const auto restore = qScopeGuard([saved] { ::umask(saved); });
        QTemporaryDir dir;
        // As the program makes its data folder, with a parent that is missing too.
        const QString folder = dir.filePath(QStringLiteral("share/torvane"));
        QVERIFY(data::makePrivateFolder(folder));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("share"))), 0700);
        QCOMPARE(modeOf(folder), 0700);

        const QString path = QDir(folder).filePath(QStringLiteral("database1.sqlite"));
        QCOMPARE(modesWhileSaving(path), QList<int>(3, 0600));
        QCOMPARE(modeOf(path), 0600);
    }

    // A file the user chose, and a folder that is there, keep the modes they have.
    void existingFilesKeepTheirModes_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("mode");
        QTest::newRow("database shared with a group") << false << 0660;
        QTest::newRow("empty file readable by all") << true << 0644;
    }

    void existingFilesKeepTheirModes()
    {
        QFETCH(bool, empty);
        QFETCH(int, mode);
        const mode_t saved = ::umask(0);
        const auto restore = qScopeGuard([saved] { ::umask(saved); });
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(data::makePrivateFolder(dir.path()));
        QCOMPARE(modeOf(dir.path()), 0755);

        const QString path = dir.filePath(QStringLiteral("club.sqlite"));
        if (empty)
            QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        else
            fillMembers(path, 1);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        QCOMPARE(modesWhileSaving(path), QList<int>(3, mode));
        QCOMPARE(modeOf(path), mode);
    }

    // Why a file was refused is the error's own message, said once by whoever shows it (a box,
    // which the log records, or the command line); the data log adds it only when asked.
    void refusedFileIsLoggedWhenAsked()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("members.csv"));
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Member ID,Member Name\n5,Ana\n");
        text.close();
        const QString fresh = dir.filePath(QStringLiteral("database1.sqlite"));
        data::TableCursor(fresh, data::memberTable());
        {
            LogCapture byDefault;
            QVERIFY_THROWS_EXCEPTION(Error, data::TableCursor(path, data::memberTable()));
            QCOMPARE(byDefault.lines, QStringList());
        }
        LogCapture asked(QStringLiteral("torvane.data.info=true"));
        QVERIFY_THROWS_EXCEPTION(Error, data::TableCursor(path, data::memberTable()));
        QCOMPARE(asked.lines,
            QStringList {QStringLiteral(
                "torvane.data info: refused a database: The file \"%1\" is not a Torvane "
                "database.")
                             .arg(path)});
    }

    void filesOpenedAndCreatedAreLoggedWhenAsked()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("database1.sqlite"));
        LogCapture log(QStringLiteral("torvane.data.info=true"));
        data::TableCursor(path, data::memberTable());
        QCOMPARE(log.lines,
            QStringList({QStringLiteral("torvane.data info: created the file \"%1\" (owner only)")
                             .arg(path),
                QStringLiteral("torvane.data info: opened the database \"%1\"").arg(path)}));
    }
};

TORVANE_TEST(FileModesTest);

#include "filemodes_test.moc"
