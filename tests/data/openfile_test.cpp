#include "core/error.h"
#include "data/cursor.h"
#include "data/tables.h"
#include "tests/data/immutable.h"
#include "tests/data/rawdb.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using torvane::data::TableCursor;
using torvane::testing::contents;
using torvane::testing::errorFrom;
using torvane::testing::fillMembers;
using torvane::testing::overwrite;
using torvane::testing::RawDb;
using torvane::testing::setImmutable;

/// Files the program must refuse, with a clear message and without changing them.
class OpenFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesUnusableFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const auto row = [](const char *name, const char *kind, const char *message) {
            QTest::newRow(name) << kind << message;
        };
        const char *notOurs = "\"{file}\" is not a Torvane database.";
        row("text file", "text", notOurs);
        row("another program's database", "foreign", notOurs);
        row("table with other columns", "columns", notOurs);
        row("damaged database", "damaged", "\"{file}\" is damaged");
        row("missing folder", "nofolder", "its folder \"{folder}\" does not exist.");
        row("folder in place of the file", "folder",
            "\"{file}\" is not a regular file, so it cannot be a database.");
        row("read-only file", "readonly", "\"{file}\" cannot be written");
        row("an address of another kind", "mysql",
            "Torvane does not read mysql:// addresses: a database is a file path or a "
            "postgresql:// address.");
    }

    void refusesUnusableFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("database1.sqlite"));
        bool immutable = false;
        const auto restore = qScopeGuard([&] {
            if (immutable)
                setImmutable(path, false);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        });

        if (kind == QLatin1String("text")) {
            overwrite(path, "Member ID,Member Name\n5,Ana\n");
        } else if (kind == QLatin1String("foreign") || kind == QLatin1String("columns")) {
            const RawDb raw(path);
            QVERIFY(raw.exec(kind == QLatin1String("foreign")
                    ? QStringLiteral("CREATE TABLE contacts (name TEXT)")
                    : QStringLiteral("CREATE TABLE member (name TEXT)")));
        } else if (kind == QLatin1String("damaged")) {
            fillMembers(path, 200);
            QVERIFY(QFileInfo(path).size() > 4 * 4096);
            overwrite(path, QByteArray(4096, '\x5a'), 2 * 4096); // the member table's first page
        } else if (kind == QLatin1String("nofolder")) {
            path = dir.filePath(QStringLiteral("gone/database1.sqlite"));
        } else if (kind == QLatin1String("mysql")) {
            path = QStringLiteral("mysql://desk:s3cret@club-db/torvane");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("database1.sqlite")));
        } else if (kind == QLatin1String("readonly")) {
            fillMembers(path, 1);
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
            if (QFileInfo(path).isWritable()) // root ignores modes
                immutable = setImmutable(path, true);
            if (QFileInfo(path).isWritable())
                QSKIP("No way to make a file read-only for this user here.");
        }
        const QByteArray before = contents(path);
        const QStringList filesBefore
            = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        const QString error
            = errorFrom([&] { TableCursor cursor(path, torvane::data::memberTable()); });
        message.replace(QLatin1String("{file}"), QDir::toNativeSeparators(path))
            .replace(QLatin1String("{folder}"),
                QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(contents(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
    }

    void emptyFileBecomesADatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("database1.sqlite"));
        overwrite(path, {});
        TableCursor cursor(path, torvane::data::feesTable());
        QVERIFY(cursor.eof());
    }
};

TORVANE_TEST(OpenFileTest);

#include "openfile_test.moc"
