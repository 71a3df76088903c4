/*
 * Runs the real program with --export and checks the folder of CSV files it leaves. The rows in
 * typed() are the one source for both sides: fill() stores them through TableCursor, and
 * expected() works out from them what must come back. In between, exportWith() starts the program
 * and readBack() parses the folder with Python's csv module, so the files are judged by a reader
 * that shares no code with the writer. The later slots check refused exports, where the files
 * already in the folder must be left alone. The slots share m_dir, so a slot that needs a fresh
 * database must pick a file name of its own.
 */
#include "data/cursor.h"
#include "data/tables.h"
#include "tests/data/immutable.h"
#include "tests/data/rawdb.h"
#include "tests/support/pgcluster.h"
#include "tests/support/testsupport.h"
#include "tests/upkeep/sample.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace data = torvane::data;
using torvane::data::TableCursor;
using torvane::testing::PgCluster;
using torvane::testing::RawDb;

namespace {

using Rows = QList<QStringList>;

// What the desk types, row by row; a null pointer leaves the box empty.
struct Typed
{
    // Borrowed from the functions that return a layout by reference. typed() keeps this pointer in
    // a static list, so the layout has to live as long as the program.
    const data::TableLayout *table;
    QList<QList<const char *>> rows;
};

// Cells stand in column order and may stop before the last column, as the fees rows do, when the
// database sets the rest. Row order matters too: it decides which key expected() gives each row.
// Member ID 3 is used twice, so the key is what tells those two rows apart.
const QList<Typed> &typed()
{
    // The list below keeps just the c_str() pointer, so the string must be static and be made
    // first; an ordinary local would leave the pointer dangling from the second call on. The value
    // is 1 followed by 300 zeros, which a double can still hold.
    static const std::string largeWeight = '1' + std::string(300, '0');
    static const QList<Typed> all {
        {&data::memberTable(),
            {{"1", "Silva, Ana", "4 \"Main\" St", "61.5", "Female", "34"},
                {"2", "Line one\r\nline two", "Flat 2\nमुंबई", "", "Male", ""},
                {"3", "Zoë 💪 Ødegård", "北京市 ул. Ленина", "80", "Female", "41"},
                {"3", "\"quoted\"", ",", "0.25", "", ""}}},
        {&data::trainerTable(),
            {{"10", "Kim, \"Coach\"", "555-0100", "kim@club.example", "29", "58.25"},
                {"11", "Big", "", "", "", largeWeight.c_str()}}},
        {&data::feesTable(),
            {{"1", "Silva, Ana", "0.10", "Monthly"}, {"2", "Line one", "1234567.5", "Yearly"},
                {"3", "Zoë", "100", "Monthly"}, {"4", "Owes", "-0.5", "Yearly"},
                {"5", "No fee", "", "Monthly"}}},
        {&data::equipmentTable(),
            {{"Bench, flat", "Manual", "1499.99", "2024-03-05"}, {"Rope", "", "", ""}}},
    };
    return all;
}

// The rows as the export should give them: the key first, money with two decimals, an empty
// box as an empty field.
QHash<QString, Rows> expected()
{
    // Keyed by the table's name without .csv; the caller adds the ending.
    QHash<QString, Rows> all;
    for (const Typed &table : typed()) {
        QStringList header {QStringLiteral("id")};
        for (const data::Column &column : table.table->columns)
            header << column.name;
        Rows rows {header};
        // Keys start again at 1 for each table, which holds as long as fill() wrote into an empty
        // database in the same order. The fourth member typed has Member ID 3 but key 4.
        int key = 0;
        for (const QList<const char *> &row : table.rows) {
            QStringList fields {QString::number(++key)};
            for (int i = 0; i < row.size(); ++i) {
                QString text = QString::fromUtf8(row.at(i));
                if (table.table->columns.at(i).type == data::ColumnType::Money && !text.isEmpty())
                    text = QString::number(text.toDouble(), 'f', 2);
                fields << text;
            }
            // The payment day the database set: today.
            for (qsizetype i = row.size(); i < table.table->columns.size(); ++i) {
                // A column that was neither typed nor set by the database adds no field here, so
                // the row comes out shorter than its header and the comparison fails.
                if (table.table->columns.at(i).setByDatabase)
                    fields << QDate::currentDate().toString(Qt::ISODate);
            }
            rows << fields;
        }
        all.insert(table.table->name, rows);
    }
    return all;
}

// Saves the rows one by one in typed()'s order. Calling it twice on one database would add the
// rows again under higher keys, and expected() would no longer match.
void fill(const QString &location)
{
    for (const Typed &table : typed()) {
        TableCursor cursor(location, *table.table);
        for (const QList<const char *> &row : table.rows) {
            cursor.addNew();
            for (int i = 0; i < row.size(); ++i)
                cursor.setField(i, QString::fromUtf8(row.at(i)));
            cursor.update();
        }
    }
}

// Every CSV file in folder as Python's csv module reads it: file name to rows of fields.
QHash<QString, Rows> readBack(const QString &folder)
{
    // newline='' keeps CR LF and LF inside quoted fields as they are in the file. Bytes that are
    // not UTF-8 and broken quoting raise an exception, which ends Python with a non-zero exit
    // code. os.listdir also gives names that start with a dot, so a leftover hidden file would be
    // counted as a table. json.dump writes plain ASCII with escapes, so the locale cannot change
    // the text on its way back.
    const QString reader = QStringLiteral(R"(
import csv, json, os, sys
folder = sys.argv[1]
tables = {}
for name in sorted(os.listdir(folder)):
    with open(os.path.join(folder, name), newline='', encoding='utf-8', errors='strict') as f:
        tables[name] = list(csv.reader(f, strict=True))
json.dump(tables, sys.stdout)
)");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), reader, folder});
    // QVERIFY returns without a value and so cannot be used in a function that returns one; qFatal
    // ends the whole test program instead. waitForFinished() is also false when python3 could not
    // be started.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        qFatal("python3 could not read the export: %s", python.readAllStandardError().constData());
    QHash<QString, Rows> all;
    const QJsonObject tables = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (auto table = tables.begin(); table != tables.end(); ++table) {
        Rows rows;
        for (const QJsonValue &row : table.value().toArray()) {
            QStringList fields;
            for (const QJsonValue &field : row.toArray())
                fields << field.toString();
            rows << fields;
        }
        all.insert(table.key(), rows);
    }
    return all;
}

using Run = torvane::testing::ProgramRun;

// TORVANE_PROGRAM has to be a string literal, since QStringLiteral takes nothing else.
Run exportWith(const QStringList &arguments)
{
    return torvane::testing::runProgram(QStringLiteral(TORVANE_PROGRAM), arguments);
}

} // namespace

/// --export: every table as a CSV file that another program reads back as it was typed.
class ExportTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // The same checks run against an SQLite file and against a new PostgreSQL database.
    void readsBackAsTyped_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }

    void readsBackAsTyped()
    {
        QFETCH(bool, server);
        const QString location = server
            ? PgCluster::instance().uri(PgCluster::instance().newDatabase())
            : m_dir.filePath(QStringLiteral("records.sqlite"));
        fill(location);
        const QString folder = m_dir.filePath(
            server ? QStringLiteral("server/new") : QStringLiteral("file/new")); // made as needed

        const Run run = exportWith(
            {QStringLiteral("--database"), location, QStringLiteral("--export"), folder});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output + run.errors));
        // The count is of data rows: four members were typed, and the header is left out.
        QVERIFY2(run.output.contains(QStringLiteral("member.csv: 4 rows")), qPrintable(run.output));

        QHash<QString, Rows> wanted;
        // Called on a temporary, asKeyValueRange() takes the hash over, so it stays alive for the
        // whole loop.
        for (auto [table, rows] : expected().asKeyValueRange())
            wanted.insert(table + QStringLiteral(".csv"), rows);
        const QHash<QString, Rows> read = readBack(folder);
        QCOMPARE(read.keys().size(), 4); // no temporary file left behind
        // A missing file gives empty rows from value(), which fail the comparison because the
        // wanted rows hold at least a header.
        for (auto [file, rows] : wanted.asKeyValueRange())
            QCOMPARE(read.value(file), rows);

        // Each key is the row's own, as the database holds it.
        const QStringList keys
            = RawDb(location).rows(QStringLiteral("SELECT id FROM member ORDER BY id"));
        QStringList exportedKeys;
        // mid(1) skips the header; the key is the first field.
        for (const QStringList &row : read.value(QStringLiteral("member.csv")).mid(1))
            exportedKeys << row.first();
        QCOMPARE(exportedKeys, keys);

        // Every line, inside a quoted field too, ends with CR LF.
        const QByteArray bytes = torvane::testing::contents(folder + QStringLiteral("/member.csv"));
        // "id" being the very first bytes also shows that no byte order mark comes before the
        // header.
        QVERIFY(bytes.startsWith("id,Member ID,Member Name,Address,Weight,Gender,Age\r\n"));
        QVERIFY(bytes.endsWith("\r\n"));
        // There are six CR LF pairs: the header, the four rows and the one typed inside member 2's
        // name. The seventh LF is the bare one typed in that member's address, which must not be
        // turned into CR LF.
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n") + 1); // the address's own LF
    }

    // A cell a spreadsheet would run as a formula starts with a quote mark; a number does not.
    void formulasAreWrittenAsText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        const auto row = [](const char *name, const QString &typed, const QString &written) {
            QTest::newRow(name) << typed << written;
        };
        row("a formula", QStringLiteral("=HYPERLINK(\"http://x.example\",\"Pay\")"),
            QStringLiteral("'=HYPERLINK(\"http://x.example\",\"Pay\")"));
        row("a command", QStringLiteral("+cmd|' /C calc'!A0"),
            QStringLiteral("'+cmd|' /C calc'!A0"));
        // A leading sign is let through when the whole text is a number: "-2+3" gets the mark,
        // while "-12.5" and "+7" below do not. The phone number has spaces and the lone "-" has no
        // digits, so both are marked.
        row("a sum", QStringLiteral("-2+3"), QStringLiteral("'-2+3"));
        row("a function", QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)"));
        row("a tab first", QStringLiteral("\t=1"), QStringLiteral("'\t=1"));
        row("a carriage return first", QStringLiteral("\r=1"), QStringLiteral("'\r=1"));
        row("a phone number", QStringLiteral("+49 30 1234567"), QStringLiteral("'+49 30 1234567"));
        row("a sign alone", QStringLiteral("-"), QStringLiteral("'-"));
        row("a negative number", QStringLiteral("-12.5"), QStringLiteral("-12.5"));
        row("a signed number", QStringLiteral("+7"), QStringLiteral("+7"));
        // Just the first character counts, so an equals sign further on needs no mark.
        row("an equals sign later", QStringLiteral("a=b"), QStringLiteral("a=b"));
    }

    void formulasAreWrittenAsText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        // Each data row has a database of its own, named after its tag, so the trainer added is
        // the sole row and gets key 1.
        const QString location = m_dir.filePath(
            QStringLiteral("formula-%1.sqlite").arg(QString::fromLatin1(QTest::currentDataTag())));
        {
            // The block ends the cursor before another process opens the same file.
            TableCursor trainers(location, data::trainerTable());
            trainers.addNew();
            trainers.setField(data::trainer::Name, typed);
            trainers.setField(data::trainer::Phone, typed);
            trainers.update();
        }
        const QString folder = location + QStringLiteral(".export");
        const Run run = exportWith(
            {QStringLiteral("--database"), location, QStringLiteral("--export"), folder});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output + run.errors));
        const Rows rows = readBack(folder).value(QStringLiteral("trainner.csv"));
        QCOMPARE(rows.size(), 2);
        // Field 0 is the key, so a column's place in the file is its index plus one.
        QCOMPARE(rows.at(1).at(1 + data::trainer::Name), written);
        QCOMPARE(rows.at(1).at(1 + data::trainer::Phone), written);
        QCOMPARE(rows.at(1).at(0), QStringLiteral("1")); // the key, a number
    }

    void refusesWhatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("blocked"); // the path that cannot be written
        QTest::newRow("a folder below a file")
            << QStringLiteral("records.sqlite/export") << QStringLiteral("records.sqlite/export");
        // Written after trainner.csv, which must then not appear either.
        QTest::newRow("a folder where member.csv goes")
            << QStringLiteral("blocked") << QStringLiteral("blocked/member.csv");
    }

    void refusesWhatCannotBeWritten()
    {
        QFETCH(QString, folder);
        QFETCH(QString, blocked);
        const QString location = m_dir.filePath(QStringLiteral("records.sqlite"));
        // An earlier slot or data row may have filled this file already; filling it here lets the
        // slot run by itself too.
        if (!QFile::exists(location))
            fill(location);
        folder = m_dir.filePath(folder);
        blocked = m_dir.filePath(blocked);
        // Making a folder named member.csv also makes the export folder around it, so the export
        // gets as far as its files and fails on that name. The other data row needs no setup:
        // records.sqlite is a file, so no folder can be made below it.
        if (blocked.endsWith(QLatin1String(".csv")))
            QVERIFY(QDir().mkpath(blocked));
        const Run run = exportWith(
            {QStringLiteral("--database"), location, QStringLiteral("--export"), folder});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.startsWith(
                     QStringLiteral("The export cannot be written to \"%1\": ").arg(blocked)),
            qPrintable(run.errors));
        QVERIFY2(run.errors.trimmed().endsWith(QLatin1String(". Nothing was exported.")),
            qPrintable(run.errors));
        // Below a file there is no folder to look into. In the other case member.csv is itself a
        // folder and is not listed by QDir::Files, so any name found here was left by the export.
        if (QFileInfo(folder).isDir()) {
            const QStringList left = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
        }
    }

    // One export's files all take their place or none does: with one earlier file that cannot
    // be written (immutable) or replaced (a mount point, as another user's file in a shared
    // folder cannot be), every earlier file stays as it was and the message says so.
    void replacesEveryFileOrNone_data()
    {
        QTest::addColumn<bool>("mounted");
        QTest::newRow("a file that cannot be written") << false;
        QTest::newRow("a file that cannot be replaced") << true;
    }

    void replacesEveryFileOrNone()
    {
        QFETCH(bool, mounted);
        const QString location = m_dir.filePath(QStringLiteral("whole%1.sqlite").arg(mounted));
        fill(location);
        const QString folder = m_dir.filePath(QStringLiteral("whole%1").arg(mounted));
        const QStringList arguments {
            QStringLiteral("--database"), location, QStringLiteral("--export"), folder};
        QCOMPARE(exportWith(arguments).exitCode, 0);
        // Gives each file as its name, a space and its SHA-256 in hex. Hidden files are included
        // so that a leftover temporary file shows up as a difference.
        const auto filesNow = [&] {
            QStringList files;
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                files << name + u' '
                        + QString::fromLatin1(QCryptographicHash::hash(
                            torvane::testing::contents(QDir(folder).filePath(name)),
                            QCryptographicHash::Sha256)
                                                  .toHex());
            return files;
        };
        const QStringList earlier = filesNow();
        QCOMPARE(earlier.size(), 4);
        {
            // A fifth member makes the second export differ from the first. Without it a replaced
            // member.csv would have the same hash as before and pass unnoticed.
            torvane::data::TableCursor members(location, torvane::data::memberTable());
            members.addNew();
            members.setField(0, QStringLiteral("99"));
            members.update();
        }
        const QString fees = QDir(folder).filePath(QStringLiteral("fees.csv"));
        Run run;
        if (mounted) {
            // Seen only inside the export's own mount namespace, where it also lists the files.
            QStringList quoted;
            // Single quotes keep sh from splitting or expanding the paths; this works while no
            // path holds a single quote itself.
            for (const QString &argument : arguments)
                quoted << u'\'' + argument + u'\'';
            // Binding fees.csv onto itself makes it a mount point, which a rename cannot replace.
            // The mount belongs to the namespace unshare makes and goes away with the shell. After
            // the semicolon the files are hashed whether or not the export succeeded.
            run = torvane::testing::runProgram(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount --bind '%1' '%1' && '%2' %3; cd '%4' && sha256sum "
                                   "$(ls -A)")
                        .arg(fees, QStringLiteral(TORVANE_PROGRAM), quoted.join(u' '), folder)});
            QStringList inside;
            // sha256sum puts two spaces between hash and name, so split at single spaces the hash
            // is section 0 and the name starts at section 2. Swapped round, the line has the form
            // filesNow() gives.
            for (const QString &line : run.output.split(u'\n', Qt::SkipEmptyParts))
                inside << line.section(u' ', 2) + u' ' + line.section(u' ', 0, 0);
            inside.sort();
            QCOMPARE(inside, earlier);
            // The shell ends with the exit code of sha256sum, not the export's, so the outcome is
            // taken from the message.
            run.exitCode = run.errors.contains(QLatin1String("Nothing was exported")) ? 1 : 0;
        } else {
            QVERIFY(torvane::testing::setImmutable(fees, true));
            // Clears the flag when this branch ends, also after a failure, because an immutable
            // file could not be deleted along with m_dir.
            const auto release = qScopeGuard([&] { torvane::testing::setImmutable(fees, false); });
            run = exportWith(arguments);
        }
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.errors.contains(QLatin1String("Nothing was exported")), qPrintable(run.errors));
        if (mounted)
            QVERIFY2(run.errors.contains(
                         QStringLiteral("the files in \"%1\" are as they were").arg(folder)),
                qPrintable(run.errors));
        QCOMPARE(filesNow(), earlier);
    }

    void refusesAMissingDatabase()
    {
        const QString missing = m_dir.filePath(QStringLiteral("none.sqlite"));
        const QString folder = m_dir.filePath(QStringLiteral("none"));
        const Run run = exportWith(
            {QStringLiteral("--database"), missing, QStringLiteral("--export"), folder});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errors.trimmed(),
            QStringLiteral("There is no database file at \"%1\".").arg(missing));
        QVERIFY(!QFile::exists(missing));
        // isEmpty() is also true for a folder that does not exist, so this holds whether or not
        // the folder was made.
        QVERIFY(QDir(folder).isEmpty());
    }
};

TORVANE_TEST(ExportTest);

#include "export_test.moc"
