/*
 * Puts the record screens through storage faults and awkward input, and checks the prompts, the
 * boxes and the stored rows after each one. The data-driven tests follow one path: open a screen
 * on a fresh Desk, enter a row, press Save, and compare with what a separate read of the database
 * gives. A refused Save must keep the boxes as typed and store nothing, and the same screen must
 * save once the cause is removed. The tests end in stillWorks, which proves that with one more
 * row.
 */
#include "data/cursor.h"
#include "data/tables.h"
#include "screens/equipment.h"
#include "screens/fees.h"
#include "screens/member.h"
#include "screens/trainer.h"
#include "tests/data/immutable.h"
#include "tests/data/rawdb.h"
#include "tests/screens/driver.h"
#include "tests/support/testsupport.h"
#include "toolkit/handlers.h"
#include "toolkit/screens.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QMdiArea>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <optional>

using namespace torvane;
using namespace torvane::testing;

namespace {

const QString recordSave = QStringLiteral("Record save");

// SQLite answers "ok" for a sound file and a description of the problem otherwise, so callers
// compare with "ok" and a failure shows what is wrong.
QString quickCheck(const QString &path)
{
    return RawDb(path).value(QStringLiteral("PRAGMA quick_check"));
}

// After a fault: the file passes SQLite's check, holds exactly the confirmed rows, and a
// further Save on the screen stores one more.
void stillWorks(const Desk &desk, const RecordScreen &screen, QList<QStringList> confirmed)
{
    // A failed QCOMPARE returns from this helper only, not from the test that called it, so tests
    // call it as their last step.
    QCOMPARE(quickCheck(desk.databasePath()), QStringLiteral("ok"));
    QCOMPARE(rowsOf(desk.databasePath(), *screen.table), confirmed);
    // A new row is begun first; without it Save could change the row the screen saved last instead
    // of adding one.
    startRow(screen);
    // The same valid values may already be in the table. They are expected as a second, equal row,
    // so the comparison also counts duplicates.
    enter(screen, screen.valid);
    // Earlier prompts are skipped by position: with two already collected, mid(2) must hold
    // exactly one "Record save".
    const qsizetype prompts = desk.prompts.size();
    click(screen, screen.save);
    QCOMPARE(desk.prompts.mid(prompts), QStringList {recordSave});
    confirmed << screen.valid;
    QCOMPARE(rowsOf(desk.databasePath(), *screen.table), confirmed);
}

// The connection a screen opened: the one that was not there before.
QString newConnection(const QStringList &before)
{
    // Relies on the names being taken just before the screen opens. If nothing was added the
    // result is empty, which the caller checks for.
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (!before.contains(name))
            return name;
    }
    return {};
}

// Runs a statement on the named connection and gives the first value of its first row. A failure
// gives an invalid QVariant, which reads as 0 through toLongLong, so a caller that expects a
// positive number notices it.
QVariant pragma(const QString &connection, const QString &statement)
{
    // Passing false keeps Qt from opening a closed connection, so the statement runs on the
    // connection as the screen left it.
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(statement) || !query.next())
        return {};
    return query.value(0);
}

// Every file in folder with a hash of its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    // Hidden and system files are listed too, so a file left beside the database shows up as a
    // difference.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(dir.filePath(name));
        // An unreadable file gets a fixed marker in place of a hash, so it keeps its entry and two
        // snapshots can still be compared.
        files.insert(name,
            file.open(QIODevice::ReadOnly)
                ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                : QByteArray("unreadable"));
    }
    return files;
}

// Like overwrite(), but tells instead of failing the test, and can cut the file after bytes.
bool writeInto(const QString &path, const QByteArray &bytes, qint64 at = 0, bool truncate = false)
{
    // ReadWrite opens the file without emptying it, so bytes outside the written range survive
    // unless truncate is asked for.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(at) || file.write(bytes) != bytes.size())
        return false;
    // The new end is where the written bytes stop: 29 bytes written at 0 leave a file of 29 bytes.
    return !truncate || file.resize(at + bytes.size());
}

// The thousand letters are there for bulk: forty such rows hold more than 40000 characters, enough
// to spread the table over many pages.
QStringList memberRow(int id)
{
    return {QString::number(id), QStringLiteral("Member %1").arg(id), QString(1000, u'x'),
        QStringLiteral("70"), QStringLiteral("Male"), QStringLiteral("30")};
}

// Stores rows through a cursor of its own, as an earlier session did.
void insertRows(const QString &path, const data::TableLayout &table, const QList<QStringList> &rows)
{
    // The cursor lives only for this call, so it is gone before a test damages the file or opens a
    // screen on it.
    data::TableCursor cursor(path, table);
    for (const QStringList &row : rows) {
        cursor.addNew();
        for (int column = 0; column < row.size(); ++column)
            cursor.setField(column, row.at(column));
        cursor.update();
    }
}

} // namespace

/// Faults and bad input met through the screens: a full disk, files the program cannot use,
/// and texts and numbers an operator may type.
class FaultsTest : public QObject
{
    Q_OBJECT

    std::optional<testing::Workspace> m_workspace;

private Q_SLOTS:
    // The screens open inside a workspace, as they do in the main window.
    void init() { m_workspace.emplace(); }

    void cleanup() { m_workspace.reset(); }

    // Each screen is tried with a new row, and those that can change a saved row with that as
    // well, since an insert and an update may run out of room differently.
    void diskFullKeepsTheBoxesAndSavesLater_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("newRow");
        for (const QString &screen : recordScreenNames()) {
            QTest::addRow("%s, new row", qPrintable(screen)) << screen << true;
            if (screen != QStringLiteral("equipment")) // its Save always starts a new row
                QTest::addRow("%s, saved row changed", qPrintable(screen)) << screen << false;
        }
    }
    // Plays a full disk by capping the number of pages SQLite may use, then lifts the cap and
    // saves again. The failed Save must leave the file sound, the confirmed row as it was and the
    // long text still in the boxes.
    void diskFullKeepsTheBoxesAndSavesLater()
    {
        QFETCH(QString, screen);
        QFETCH(bool, newRow);
        Desk desk;
        // Taken before the screen opens, so that newConnection can tell the screen's connection
        // from the others.
        const QStringList connectionsBefore = QSqlDatabase::connectionNames();
        const RecordScreen form = openScreen(screen);
        const QString connection = newConnection(connectionsBefore);
        QVERIFY(!connection.isEmpty());
        startRow(form);
        enter(form, form.valid);
        // A first row is saved while there is still room, so there is a confirmed row that the
        // later failure could harm.
        click(form, form.save);
        QCOMPARE(desk.prompts, QStringList {recordSave});
        QList<QStringList> confirmed {form.valid};

        // Longer than a page of the file, so it needs pages the full disk does not have.
        QStringList big = form.valid;
        big[form.textColumns.first()] = QString(20000, u'w') + QStringLiteral(" end");
        // Without a new row the next Save changes the row just stored, which is the second case of
        // the data table.
        if (newRow)
            startRow(form);
        enter(form, big);
        // The cap is set to the pages the file has now, so the next page needed is refused. It
        // holds for one connection only, which is why it must be set on the screen's own.
        const qlonglong pages
            = pragma(connection, QStringLiteral("PRAGMA page_count")).toLongLong();
        QVERIFY(pages > 0);
        // SQLite answers with the limit now in force, so an equal number proves that the cap was
        // taken.
        QCOMPARE(pragma(connection, QStringLiteral("PRAGMA max_page_count = %1").arg(pages))
                     .toLongLong(),
            pages);

        click(form, form.save);
        QCOMPARE(desk.prompts.size(), 2);
        QVERIFY2(desk.prompts.last().contains(QStringLiteral("disk is full")),
            qPrintable(desk.prompts.last()));
        // The failed Save must not clear or shorten what the operator typed.
        QCOMPARE(boxesOnly(form, shown(form)), boxesOnly(form, big));
        QCOMPARE(quickCheck(desk.databasePath()), QStringLiteral("ok"));
        QCOMPARE(rowsOf(desk.databasePath(), *form.table), confirmed);

        // Lifts the cap again; the answer is the new limit and must exceed the old one, or the
        // next Save would fail for the same reason.
        QVERIFY(pragma(connection, QStringLiteral("PRAGMA max_page_count = 1000000")).toLongLong()
            > pages);
        // Only Save is pressed, with nothing typed again: the boxes alone must be enough to store
        // the row.
        click(form, form.save);
        QCOMPARE(desk.prompts.last(), recordSave);
        // An insert leaves both rows, a change leaves only the long one in place of the first.
        if (newRow)
            confirmed << big;
        else
            confirmed = {big};
        QCOMPARE(rowsOf(desk.databasePath(), *form.table), confirmed);
        stillWorks(desk, form, confirmed);
    }

    void unusableFileIsReportedAndLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a database") << QStringLiteral("text") << "is not a Torvane database";
        QTest::newRow("damaged table") << QStringLiteral("damaged") << "is damaged";
        QTest::newRow("cut short") << QStringLiteral("truncated") << "is damaged";
        QTest::newRow("damaged header") << QStringLiteral("header") << "is damaged";
        QTest::newRow("read-only file") << QStringLiteral("readonly") << "cannot be written";
        QTest::newRow("read-only folder") << QStringLiteral("folder") << "cannot be written";
    }
    // Spoils a filled database in one of six ways, then opens the member screen and uses it.
    // Opening, Save and Find must each give the same prompt and leave the folder as it was, and
    // after the repair the open screen must save.
    void unusableFileIsReportedAndLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Desk desk;
        const QString path = desk.databasePath();
        QList<QStringList> confirmed;
        for (int id = 1; id <= 40; ++id)
            confirmed << memberRow(id);
        insertRows(path, data::memberTable(), confirmed);
        const QByteArray good = contents(path);
        // Makes sure the damage below lands inside the file: the overwritten block ends at byte
        // 12288, and this asks for more than 32768.
        QVERIFY(good.size() > 8 * 4096);

        QString immutable;
        // Clears the read-only flag however the test ends, a failed check included. It is declared
        // after the Desk and so runs before the Desk is destroyed.
        const auto restore = qScopeGuard([&] {
            if (!immutable.isEmpty())
                setImmutable(immutable, false);
        });
        if (kind == QStringLiteral("text")) {
            // Replaces the whole file with plain text, so nothing of the database format is left.
            QVERIFY(writeInto(path, "Member ID,Member Name\n5,Asha\n", 0, true));
        } else if (kind == QStringLiteral("damaged")) {
            // Overwrites bytes 8192 to 12287 and keeps the length, so the start of the file still
            // looks like a database.
            QVERIFY(writeInto(path, QByteArray(4096, '\x5a'), 2 * 4096));
        } else if (kind == QStringLiteral("truncated")) {
            QVERIFY(QFile::resize(path, good.size() / 2));
        } else if (kind == QStringLiteral("header")) {
            // The first 16 bytes, which mark a file as SQLite's, are left alone. The file is
            // therefore still taken for a database, and the expected message is that it is
            // damaged.
            QVERIFY(writeInto(path, QByteArray(50, '\xff'), 16)); // page size, counts, schema
        } else {
            immutable = kind == QStringLiteral("readonly") ? path : desk.dirPath();
            if (!setImmutable(immutable, true)) {
                // Nothing was set, so the path is cleared to give the guard nothing to undo.
                immutable.clear();
                QSKIP("This file system cannot make a file read-only for this user.");
            }
        }
        // Taken after the damage: it is the spoilt file that must stay byte for byte the same.
        const auto before = snapshot(desk.dirPath());

        // The screen is opened through runHandler, and the failure is expected as a single prompt,
        // not as an end to the test.
        toolkit::runHandler([] { toolkit::show<screens::Form5>(); });
        QCOMPARE(desk.prompts.size(), 1);
        QVERIFY2(desk.prompts[0].contains(message), qPrintable(desk.prompts[0]));
        QVERIFY2(
            desk.prompts[0].contains(QDir::toNativeSeparators(path)), qPrintable(desk.prompts[0]));
        // Opening again adds no prompt: the total of three below leaves no room for one.
        const RecordScreen form = openScreen(QStringLiteral("member"));
        QVERIFY(form.form->isVisible());

        // Each action on the screen says the same, and nothing touches the file.
        enter(form, form.valid);
        click(form, form.save);
        click(form, QStringLiteral("findbtn"));
        QCOMPARE(desk.prompts.size(), 3); // opening's, Save's and Find's
        for (const QString &prompt : desk.prompts)
            QCOMPARE(prompt, desk.prompts[0]);
        QCOMPARE(boxesOnly(form, shown(form)), boxesOnly(form, form.valid));
        // Compares names as well as contents, so a file created beside the database would fail
        // too.
        QCOMPARE(snapshot(desk.dirPath()), before);

        // Once the file is mended the same screen saves, without a restart.
        if (!immutable.isEmpty()) {
            QVERIFY(setImmutable(immutable, false));
            // The flag is already lifted, so the guard has nothing left to do.
            immutable.clear();
        } else {
            // Writes the good bytes back into the same file and cuts it to their length, which
            // also removes any longer remains.
            QVERIFY(writeInto(path, good, 0, true));
        }
        // The boxes still hold the valid row from before the repair, so Save alone must store it.
        click(form, form.save);
        QCOMPARE(desk.prompts.last(), recordSave);
        confirmed << form.valid;
        stillWorks(desk, form, confirmed);
    }

    void textIsStoredExactly_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("text");
        QString longest;
        // The four characters take one, two, three and three bytes in UTF-8 but one UTF-16 unit
        // each. 8192 repeats give 32768 units, and cutting one off cannot split a character.
        while (longest.size() < 32767)
            longest += QString::fromUtf8("Aé健ह");
        longest.truncate(32767);
        QString longestEmoji;
        // This emoji takes two UTF-16 units, so 16383 of them make 32766, and the final x brings
        // the length to 32767 without halving a pair.
        while (longestEmoji.size() < 32766)
            longestEmoji += QString::fromUtf8("💪");
        longestEmoji += u'x';
        const QList<std::pair<const char *, QString>> texts {
            {"apostrophe", QStringLiteral("O'Brien")},
            {"sql", QStringLiteral("x'); DROP TABLE member;--")},
            {"quotes and wildcards", QStringLiteral("\"Bench\" \\ %_ ?1 :name")},
            {"emoji", QString::fromUtf8("💪🏽 Kettlebell 👨‍👩‍👧 🇮🇳")},
            {"devanagari", QString::fromUtf8("सदस्य का नाम")},
            {"arabic", QString::fromUtf8("عضو النادي ١٢")},
            {"cjk", QString::fromUtf8("会员 김철수 ヤマダ")},
            {"combining marks", QString::fromUtf8("Zoe\u0308 Jose\u0301 n\u0303 a\u030a")},
            {"longest", longest},
            {"longest emoji", longestEmoji},
        };
        for (const QString &screen : recordScreenNames()) {
            for (const auto &[name, text] : texts)
                QTest::addRow("%s, %s", qPrintable(screen), name) << screen << text;
        }
    }
    // Sends each text through a screen and reads it back three ways: by plain SQL, as a whole row
    // and, where the screen can search, through Find.
    void textIsStoredExactly()
    {
        QFETCH(QString, screen);
        QFETCH(QString, text);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        QStringList row = form.valid;
        for (int column : form.textColumns) {
            // A line edit silently cuts text beyond its maxLength, so this makes sure the sample
            // fits before it is used.
            QVERIFY(text.size() <= box(form, column)->maxLength());
            row[column] = text;
        }
        startRow(form);
        enter(form, row);
        // Checked before Save, so that a difference found later must come from storing or reading,
        // not from typing.
        QCOMPARE(boxesOnly(form, shown(form)), boxesOnly(form, row));
        click(form, form.save);
        QCOMPARE(desk.prompts, QStringList {recordSave});

        const RawDb raw(desk.databasePath());
        // All four tables must still be there, as one sample holds a DROP TABLE statement that has
        // to be stored as mere text.
        QCOMPARE(raw.tables().size(), 4);
        for (int column : form.textColumns) {
            QCOMPARE(raw.value(QStringLiteral("SELECT \"%1\" FROM \"%2\"")
                                   .arg(form.table->columns.at(column).name, form.table->name)),
                text);
        }
        QCOMPARE(rowsOf(desk.databasePath(), *form.table), QList<QStringList> {row});

        // Only the first box is filled after New, so the rest of the row has to come from Find.
        // The prompt count stays at one because a successful Find says nothing.
        if (form.canFind) {
            click(form, form.addNew);
            box(form, 0)->setText(row.at(0));
            click(form, QStringLiteral("findbtn"));
            QCOMPARE(boxesOnly(form, shown(form)), boxesOnly(form, row));
            QCOMPARE(desk.prompts.size(), 1);
        }
        stillWorks(desk, form, {row});
    }

    // The data layer decides what a number box takes; every screen applies the same rule to
    // every box of one kind, on a desk that writes a decimal point and on one that writes a
    // comma, and a refusal names the field by the caption beside its box.
    void numbersFollowOneRuleEverywhere_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("locale"); // empty: the desk's own
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // as read back; empty when refused
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("problem"); // the refusal's reason
        using data::ColumnType;
        const QList<std::tuple<const char *, int, ColumnType, const char *>> fields {
            {"member", 0, ColumnType::Integer, "Member ID"},
            {"member", 5, ColumnType::Integer, "Age"},
            {"member", 3, ColumnType::Real, "Weight"},
            {"trainer", 0, ColumnType::Integer, "Trainer ID"},
            {"trainer", 4, ColumnType::Integer, "Age"},
            {"trainer", 5, ColumnType::Real, "Weight"},
            {"fees", 0, ColumnType::Integer, "Member ID"},
            {"fees", 2, ColumnType::Money, "Fees"},
            {"equipment", 2, ColumnType::Money, "Rupees"},
        };
        const QString notWhole = QStringLiteral("is not a whole number.");
        const QString notNumber = QStringLiteral("is not a number.");
        const QString notMoney = QStringLiteral("is not an amount of money.");
        const QString tooLarge = QStringLiteral("is too large.");
        // In the order whole number, number, money, the same order as the outcomes of each input
        // below.
        const QStringList allRefused {u'!' + notWhole, u'!' + notNumber, u'!' + notMoney};
        // Per input: the outcome in a whole-number, a number and a money column; a leading
        // '!' marks a refusal and its reason.
        const QList<std::tuple<const char *, const char *, QString, QStringList>> inputs {
            {"letters", "", QStringLiteral("abc"), allRefused},
            {"decimal", "", QStringLiteral("4.5"),
                {u'!' + notWhole, QStringLiteral("4.5"), QStringLiteral("4.50")}},
            {"exponent", "", QStringLiteral("1e3"), allRefused},
            {"negative", "", QStringLiteral("-1"),
                {QStringLiteral("-1"), QStringLiteral("-1"), QStringLiteral("-1")}},
            {"blanks around", "", QStringLiteral(" 42 "),
                {QStringLiteral("42"), QStringLiteral("42"), QStringLiteral("42")}},
            {"digits of another script", "", QString::fromUtf8("٤٢"), allRefused},
            {"longest digits", "", QString(32767, u'9'),
                {u'!' + tooLarge, u'!' + tooLarge, u'!' + tooLarge}},
            {"decimal comma, comma desk", "de_DE", QStringLiteral("4,5"),
                {u'!' + notWhole, QStringLiteral("4.5"), QStringLiteral("4.50")}},
            {"decimal point, comma desk", "de_DE", QStringLiteral("4.5"),
                {u'!' + notWhole, QStringLiteral("4.5"), QStringLiteral("4.50")}},
            {"grouped, comma desk", "de_DE", QStringLiteral("1.000,50"), allRefused},
            {"decimal comma, point desk", "en_US", QStringLiteral("4,5"), allRefused},
            {"grouped, point desk", "en_US", QStringLiteral("1,000.50"), allRefused},
        };
        // Pairs nine fields with twelve inputs, which makes 108 cases.
        for (const auto &[screen, column, type, caption] : fields) {
            // Picks the place in the outcome list. For "4.5", a member's Age takes entry 0 and is
            // refused as not whole, Weight takes entry 1 and expects "4.5", and Fees takes entry 2
            // and expects "4.50".
            const int kind = type == ColumnType::Integer ? 0 : type == ColumnType::Real ? 1 : 2;
            for (const auto &[name, locale, typed, outcomes] : inputs) {
                const QString outcome = outcomes.at(kind);
                const bool refused = outcome.startsWith(u'!');
                // Exactly one of stored and problem is filled: a refusal passes its reason without
                // the '!', an accepted value passes an empty problem. The test chooses its path by
                // that.
                QTest::addRow("%s column %d, %s", screen, column, name)
                    << QString::fromLatin1(screen) << column << QString::fromLatin1(locale) << typed
                    << (refused ? QString() : outcome) << QString::fromLatin1(caption)
                    << (refused ? outcome.mid(1) : QString());
            }
        }
    }
    void numbersFollowOneRuleEverywhere()
    {
        QFETCH(QString, screen);
        QFETCH(int, column);
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, caption);
        QFETCH(QString, problem);
        // Set before the Desk and the screen exist, so that both start under the chosen locale.
        if (!locale.isEmpty())
            QLocale::setDefault(QLocale(locale));
        // Runs on each way out, a failed check included; otherwise a German default would carry
        // over into the cases that follow.
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        Desk desk;
        const RecordScreen form = openScreen(screen);
        QStringList row = form.valid;
        row[column] = typed;
        startRow(form);
        enter(form, row);
        click(form, form.save);

        if (problem.isEmpty()) {
            QCOMPARE(desk.prompts, QStringList {recordSave});
            // What is read back can differ from what was typed: " 42 " comes back as "42", and
            // "4,5" on a comma desk as "4.5".
            row[column] = stored;
            QCOMPARE(rowsOf(desk.databasePath(), *form.table), QList<QStringList> {row});
            stillWorks(desk, form, {row});
            return;
        }
        QCOMPARE(desk.prompts.size(), 1);
        const QString &prompt = desk.prompts[0];
        QVERIFY2(prompt.startsWith(caption + QStringLiteral(": \"")), qPrintable(prompt));
        QVERIFY2(prompt.endsWith(problem), qPrintable(prompt));
        // Short enough to read in a message box, and showing the value when it is short.
        QVERIFY2(prompt.size() < 200, qPrintable(prompt.left(300)));
        // For short input the whole sentence is fixed, for example: Age: "4.5" is not a whole
        // number.
        if (typed.size() < 40)
            QCOMPARE(prompt, QStringLiteral("%1: \"%2\" %3").arg(caption, typed, problem));
        // The refused value stays in its box as typed, so the operator can correct it.
        QCOMPARE(boxesOnly(form, shown(form)), boxesOnly(form, row));
        QCOMPARE(rowsOf(desk.databasePath(), *form.table), QList<QStringList> {});

        // Mended, the same row is saved once: the refused attempt left nothing behind.
        box(form, column)->setText(form.valid.at(column));
        // Only the refused box was changed, so the other values must have outlasted the refusal.
        click(form, form.save);
        QCOMPARE(desk.prompts.last(), recordSave);
        stillWorks(desk, form, {form.valid});
    }
};

TORVANE_TEST(FaultsTest);

#include "faults_test.moc"
