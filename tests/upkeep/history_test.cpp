/*
 * Runs the real program with --history and checks what it prints, what its filters let through and
 * how it refuses bad input. initTestCase() writes three changes into one database through the
 * cursors, and history() starts the program on it and splits the result into exit code, lines and
 * errors. The slots that use m_path just read it: a further change written there would break the
 * expected counts. The accounts test therefore works on a file of its own.
 */
#include "data/accounts.h"
#include "data/cursor.h"
#include "data/history.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace data = torvane::data;

namespace {
struct Run
{
    // Stays -1 for a program that crashed, which matches none of the codes the tests expect: 0, 1
    // and 2.
    int exitCode = -1;
    QStringList lines; // on stdout
    QString errors;
};

// The extra arguments follow --history on the command line. A program that cannot be started or
// runs longer than a minute ends the whole test with qFatal, as there is no result to return.
Run history(const QString &database, const QStringList &arguments)
{
    QProcess program;
    program.start(QStringLiteral(TORVANE_PROGRAM),
        QStringList {QStringLiteral("--database"), database, QStringLiteral("--history")}
            + arguments);
    if (!program.waitForFinished(60000))
        qFatal("%s did not end", TORVANE_PROGRAM);
    // exitCode() means something only after a normal exit. Skipping empty parts makes no output an
    // empty list instead of a list with one empty string.
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
        QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
        QString::fromUtf8(program.readAllStandardError())};
}
} // namespace

/// torvane --history through the real program: its filters, its lines and its refusals.
class HistoryOptionTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    // Member 1 saved and renamed, then a fee for member 1 saved, as Manager at this desk.
    void initTestCase()
    {
        m_path = m_dir.filePath(QStringLiteral("database1.sqlite"));
        // The operator is state of this process and goes into each change as it is saved, so it is
        // set before the first update() and cleared after the last.
        data::setOperator(QStringLiteral("Manager"));
        data::TableCursor members(m_path, data::memberTable());
        members.addNew();
        members.setField(data::member::Id, QStringLiteral("1"));
        members.setField(data::member::Name, QStringLiteral("Ana"));
        members.update();
        // The cursor is still on the row it has just added, so this edit is recorded as an update
        // of row 1 and not as a second insert.
        members.setField(data::member::Name, QStringLiteral("Ana \"Maria\""));
        members.update();
        data::TableCursor fees(m_path, data::feesTable());
        fees.addNew();
        fees.setField(data::fee::MemberId, QStringLiteral("1"));
        fees.setField(data::fee::Amount, QStringLiteral("1500"));
        fees.update();
        data::setOperator({});
    }

    void printsNewestFirst()
    {
        const Run run = history(m_path, {});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errors, QString());
        QCOMPARE(run.lines.size(), 3);
        // The desk's name may hold characters that mean something in a pattern, such as a dot, so
        // it is escaped.
        const QString when = QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  Manager@)")
            + QRegularExpression::escape(data::deskName());
        // These are patterns, not plain text: the doubled backslash matches the single one printed
        // before a quote mark inside a value. The three changes can fall in the same second, and
        // their order must hold even then.
        const QStringList expected {
            when
                + QStringLiteral("  fees row 1  insert  Member ID: \"1\"; Fees: \"1500\"; Paid On: "
                                 "\"%1\"")
                      .arg(QDate::currentDate().toString(Qt::ISODate)),
            when
                + QStringLiteral(
                    R"(  member row 1  update  Member Name: "Ana" → "Ana \\"Maria\\"")"),
            when + QStringLiteral(R"(  member row 1  insert  Member ID: "1"; Member Name: "Ana")"),
        };
        for (int i = 0; i < expected.size(); ++i) {
            // The anchors make the pattern cover the whole line, so extra text at either end
            // fails.
            const QRegularExpression line(QLatin1Char('^') + expected.at(i) + QLatin1Char('$'));
            QVERIFY2(line.match(run.lines.at(i)).hasMatch(), qPrintable(run.lines.at(i)));
        }
    }

    void filters_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("shown"); // each line's table and action
        const QString fee = QStringLiteral("fees insert");
        const QString renamed = QStringLiteral("member update");
        const QString added = QStringLiteral("member insert");
        QTest::newRow("a table") << QStringList {QStringLiteral("--table"),
            QStringLiteral("member")}
                                 << QStringList {renamed, added};
        QTest::newRow("a table and a row") << QStringList {QStringLiteral("--table=fees"),
            QStringLiteral("--id=1")} << QStringList {fee};
        // Without --table the key is looked for in all tables. Each table here has just row 1, so
        // key 2 finds nothing, and that is still a success with exit code 0.
        QTest::newRow("a row no table has")
            << QStringList {QStringLiteral("--id"), QStringLiteral("2")} << QStringList {};
        QTest::newRow("since a day past") << QStringList {QStringLiteral("--since"),
            QStringLiteral("2000-01-01")} << QStringList {fee, renamed, added};
        QTest::newRow("since a moment to come") << QStringList {QStringLiteral("--since"),
            QStringLiteral("2999-01-01T10:00")} << QStringList {};
    }
    void filters()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, shown);
        const Run run = history(m_path, arguments);
        QCOMPARE(run.exitCode, 0);
        QStringList actions;
        // Two spaces part a line's fields: time, who, row, action, values. Field 2, "member row
        // 1", is cut to its first word and joined with field 3, giving "member update".
        for (const QString &line : run.lines)
            actions << line.section(QStringLiteral("  "), 2, 2).section(u' ', 0, 0) + u' '
                    + line.section(QStringLiteral("  "), 3, 3);
        QCOMPARE(actions, shown);
    }

    // The staff accounts' changes are in the history too, under their own table.
    void showsTheAccountsChanges()
    {
        const QString path = m_dir.filePath(QStringLiteral("staff.sqlite"));
        torvane::testing::logInAsManager(path, m_dir.path()); // makes the first account
        // Both calls clear state of this process before the first check, since a failing check
        // leaves the slot at once and later slots would inherit it.
        data::signOut();
        data::setSettingsOverride({});
        const Run run = history(path, {QStringLiteral("--table"), QStringLiteral("accounts")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.lines.size(), 1);
        QVERIFY2(run.lines.first().contains(QLatin1String("  accounts row 1  insert  ")),
            qPrintable(run.lines.first()));
        QVERIFY2(run.lines.first().contains(QLatin1String("\"Manager\"")),
            qPrintable(run.lines.first()));
        // The same file has no change to a member, so the filter gives no lines rather than the
        // account's.
        const Run members = history(path, {QStringLiteral("--table"), QStringLiteral("member")});
        QCOMPARE(members.exitCode, 0);
        QCOMPARE(members.lines, QStringList());
    }

    void refusesBadValues_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("a table not ours")
            << QStringList {QStringLiteral("--table"), QStringLiteral("history")}
            << QStringLiteral("--table: \"history\" is not one of Torvane's tables; choose one "
                              "of trainner, member, fees, equipment, accounts.");
        QTest::newRow("a key not a number")
            << QStringList {QStringLiteral("--id"), QStringLiteral("5a")}
            << QStringLiteral("--id: \"5a\" is not a row's key; write a whole number.");
        // The second value has the right form but names a day that does not exist, so checking the
        // pattern of digits alone would not be enough.
        for (const QString &since : {QStringLiteral("yesterday"), QStringLiteral("2024-02-30")})
            QTest::newRow(qPrintable(since))
                << QStringList {QStringLiteral("--since"), since}
                << QStringLiteral("--since: \"%1\" is not a date; write it like 2024-05-01 or "
                                  "2024-05-01T14:30 (UTC).")
                       .arg(since);
    }
    // A usage error: said once with the usage line, exit 2.
    void refusesBadValues()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run run = history(m_path, arguments);
        QCOMPARE(run.exitCode, 2);
        // Comparing all of stderr also catches a message printed twice or an added warning.
        QCOMPARE(run.errors,
            QStringLiteral("torvane: %1\nUsage: torvane [options]; torvane --help lists them.\n")
                .arg(message));
        QCOMPARE(run.lines, QStringList());
    }

    // Reading the history never makes a database where there was none.
    void refusesAMissingFile()
    {
        const QString missing = m_dir.filePath(QStringLiteral("missing.sqlite"));
        const Run run = history(missing, {});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.startsWith(QLatin1String("There is no database file at")),
            qPrintable(run.errors));
        // SQLite by default creates a missing file when it opens it, so the refusal has to come
        // before that.
        QVERIFY(!QFile::exists(missing));
    }
};

TORVANE_TEST(HistoryOptionTest);

#include "history_test.moc"
