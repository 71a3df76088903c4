#include "data/cursor.h"
#include "data/integrity.h"
#include "data/tables.h"
#include "tests/data/rawdb.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using torvane::data::startIntegrityCheck;
using torvane::data::TableCursor;
using torvane::data::waitForIntegrityCheck;
using torvane::testing::contents;
using torvane::testing::errorFrom;
using torvane::testing::fillMembers;
using torvane::testing::overwrite;
using torvane::testing::RawDb;

namespace {
constexpr qint64 pageSize = 4096;
// Where the tables start in a file the program made: page 1 is the schema, then the four
// tables in the order they are created.
constexpr qint64 memberPage = 3;
constexpr qint64 equipmentPage = 5;

void damagePage(const QString &path, qint64 page)
{
    overwrite(path, QByteArray(int(pageSize), '\x5a'), (page - 1) * pageSize);
}

QString openMembers(const QString &path)
{
    return errorFrom([&] { TableCursor cursor(path, torvane::data::memberTable()); });
}
} // namespace

/// The damage check the program starts on a worker thread while the operator logs in.
class IntegrityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesADamagedFile_data()
    {
        QTest::addColumn<bool>("waitFirst");
        QTest::newRow("opened while the check runs") << false;
        QTest::newRow("opened after the check") << true;
    }

    // Refused before anything is written, with the usual message; once mended, it opens.
    void refusesADamagedFile()
    {
        QFETCH(bool, waitFirst);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("database1.sqlite"));
        fillMembers(path, 200);
        const QByteArray intact = contents(path);
        damagePage(path, memberPage);
        const QByteArray damaged = contents(path);
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);

        startIntegrityCheck(path);
        if (waitFirst)
            waitForIntegrityCheck(path);
        const QString error = openMembers(path);
        QVERIFY2(error.contains(QStringLiteral("\"%1\" is damaged").arg(path)), qPrintable(error));
        QCOMPARE(contents(path), damaged);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);

        overwrite(path, intact);
        QCOMPARE(openMembers(path), QString());
    }

    // The first cursor takes the finished check's verdict instead of reading the whole file
    // again, so damage made after the check goes unseen.
    void runsOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("database1.sqlite"));
        fillMembers(path, 1);
        startIntegrityCheck(path);
        waitForIntegrityCheck(path);
        damagePage(path, equipmentPage);
        QVERIFY(RawDb(path).rows(QStringLiteral("PRAGMA quick_check"))
            != QStringList {QStringLiteral("ok")});

        QCOMPARE(openMembers(path), QString());
    }

    void leavesAMissingFileAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("database1.sqlite"));
        startIntegrityCheck(path);
        waitForIntegrityCheck(path);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(openMembers(path), QString());
        QVERIFY(QFileInfo::exists(path));
    }
};

TORVANE_TEST(IntegrityTest);

#include "integrity_test.moc"
