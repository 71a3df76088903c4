#include "data/cursor.h"
#include "data/tables.h"
#include "tests/data/history.h"
#include "tests/data/namesfound.h"
#include "tests/data/rawdb.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace data = torvane::data;
using torvane::data::TableCursor;
using torvane::testing::changesIn;
using torvane::testing::indexMatchesRows;
using torvane::testing::namesFound;
using torvane::testing::RawDb;
using torvane::testing::rowsOf;

/// A file made by the build from before rows had versions (tests/data/fixtures): it gains the
/// hidden version column and the history of changes when first opened, keeps every row, and
/// works.
class UpgradeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("database1.sqlite"));
        QFile::remove(m_path);
        QVERIFY(QFile::copy(QStringLiteral(TORVANE_FIXTURES "/before-versions.sqlite"), m_path));
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner));
    }

    void keepsEveryRowAndGainsVersions()
    {
        QHash<QString, QStringList> before;
        for (const auto *table : data::allTables())
            before[table->name] = RawDb(m_path).dump(table->name);
        QCOMPARE(before.value(QStringLiteral("member")).size(), 4);
        QCOMPARE(before.value(QStringLiteral("equipment")).size(), 3);

        {
            TableCursor opened(m_path, data::memberTable());
        }

        for (const auto *table : data::allTables()) {
            QStringList expected;
            // Fee rows from before the payment days have none.
            for (const QString &row : before.value(table->name))
                expected << row + QStringLiteral("|1")
                        + (table == &data::feesTable() ? QStringLiteral("|NULL") : QString());
            QCOMPARE(RawDb(m_path).dump(table->name), expected);
        }
        QCOMPARE(RawDb(m_path).rows(QStringLiteral("PRAGMA quick_check")),
            QStringList {QStringLiteral("ok")});
        QCOMPARE(rowsOf(m_path, data::equipmentTable()).value(0),
            QStringList({QStringLiteral("Bench"), QStringLiteral("Manual"),
                QStringLiteral("1499.99"), QStringLiteral("2024-03-05")}));
    }

    void worksAfterwards()
    {
        TableCursor members(m_path, data::memberTable());
        TableCursor other(m_path, data::memberTable());
        QVERIFY(members.findLast(QStringLiteral("2")));
        QCOMPARE(members.field(data::member::Name), QStringLiteral("Second two"));
        QVERIFY(other.findLast(QStringLiteral("2")));
        members.setField(data::member::Age, QStringLiteral("44"));
        members.update();
        other.setField(data::member::Age, QStringLiteral("45"));
        QVERIFY(torvane::testing::errorFrom([&] {
            other.update();
        }).contains(QLatin1String("changed at another desk")));

        members.addNew();
        members.setField(data::member::Id, QStringLiteral("9"));
        members.update();
        // The file gained the history of changes: the rows it held before have none.
        QCOMPARE(changesIn(m_path),
            QStringList({QStringLiteral("insert|member||Member ID=->9,Member Name=->-,Address=->-,"
                                        "Weight=->-,Gender=->-,Age=->-"),
                QStringLiteral("update|member||Age=->44")}));
        QCOMPARE(RawDb(m_path).rows(QStringLiteral(
                     "SELECT id, \"Member ID\", \"Age\", version FROM member ORDER BY id")),
            QStringList({QStringLiteral("1|1|34|1"), QStringLiteral("2|2|41|1"),
                QStringLiteral("3|2|44|2"), QStringLiteral("4||19|1"), QStringLiteral("5|9||1")}));
    }

    // A file from before keys were never handed out twice gains the rule at its first opening,
    // whichever steps made its table again: neither the largest key nor one its history names
    // for a row deleted earlier is given to a new row, and the rows keep their keys.
    void keysAreNotHandedOutAgainAfterTheUpgrade_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key"); // a value of its first column no row has
        QTest::newRow("member") << QStringLiteral("member") << QStringLiteral("50");
        QTest::newRow("trainner") << QStringLiteral("trainner") << QStringLiteral("50");
        // Its table is made again once more, to add the payment dates.
        QTest::newRow("fees") << QStringLiteral("fees") << QStringLiteral("50");
        QTest::newRow("equipment") << QStringLiteral("equipment") << QStringLiteral("Rower");
    }
    void keysAreNotHandedOutAgainAfterTheUpgrade()
    {
        QFETCH(QString, table);
        QFETCH(QString, key);
        const data::TableLayout *layout = nullptr;
        for (const data::TableLayout *each : data::allTables()) {
            if (each->name == table)
                layout = each;
        }
        QVERIFY(layout);
        {
            const RawDb raw(m_path);
            QVERIFY(raw.exec(QStringLiteral(
                "CREATE TABLE history (id INTEGER PRIMARY KEY, at TEXT NOT NULL, login TEXT, desk "
                "TEXT, table_name TEXT NOT NULL, row_key INTEGER NOT NULL, action TEXT NOT NULL, "
                "old_values TEXT, new_values TEXT) STRICT")));
            QVERIFY(raw.exec(
                QStringLiteral("INSERT INTO history (at, table_name, row_key, action) VALUES "
                               "('2024-01-01T00:00:00Z', '%1', 9, 'delete')")
                    .arg(table)));
        }
        const QStringList before = RawDb(m_path).dump(table);
        TableCursor cursor(m_path, *layout);
        QCOMPARE(RawDb(m_path).dump(table).size(), before.size());
        const QString keyOf = QStringLiteral("SELECT id FROM \"%1\" WHERE \"%2\" = '%3'")
                                  .arg(table, layout->columns.at(0).name);
        const auto saveNew = [&](const QString &value) {
            cursor.addNew();
            cursor.setField(0, value);
            cursor.update();
        };
        saveNew(key);
        QCOMPARE(RawDb(m_path).value(keyOf.arg(key)), QStringLiteral("10"));
        QVERIFY(cursor.findLast(key));
        cursor.deleteCurrent();
        saveNew(key + QStringLiteral("1"));
        QCOMPARE(RawDb(m_path).value(keyOf.arg(key + QStringLiteral("1"))), QStringLiteral("11"));
        QCOMPARE(RawDb(m_path).rows(QStringLiteral("PRAGMA quick_check")),
            QStringList {QStringLiteral("ok")});
        if (layout != &data::memberTable())
            return;
        QVERIFY(cursor.findLast(QStringLiteral("2")));
        QCOMPARE(cursor.field(data::member::Name), QStringLiteral("Second two"));
        QVERIFY(
            namesFound(cursor, QStringLiteral("second")).contains(QStringLiteral("Second two")));
    }

    // A file whose index of names its triggers kept up to date row by row (tests/data/fixtures,
    // with a row added and one renamed after the index was made): the first open replaces the
    // index, every name is found, and the new triggers keep it right.
    void aFileWithTheEarlierIndexOfNames()
    {
        const QString path = m_dir.filePath(QStringLiteral("names.sqlite"));
        QFile::remove(path);
        QVERIFY(QFile::copy(QStringLiteral(TORVANE_FIXTURES "/before-name-batches.sqlite"), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        auto members = std::make_unique<TableCursor>(path, data::memberTable());
        TableCursor trainers(path, data::trainerTable());
        QCOMPARE(namesFound(*members, QStringLiteral("ana silva c")),
            QStringList {QStringLiteral("Ana Silva Costa")});
        QCOMPARE(namesFound(*members, QStringLiteral("zoe fer")),
            QStringList {QString::fromUtf8("Zoë Fernández")});
        QCOMPARE(namesFound(*members, QStringLiteral("ravi o'b")),
            QStringList {QStringLiteral("Ravi O'Brien")});
        QCOMPARE(
            namesFound(trainers, QStringLiteral("lee")), QStringList {QString::fromUtf8("Lee 💪")});

        const RawDb raw(path);
        QVERIFY(
            raw.exec(QStringLiteral("INSERT INTO member (\"Member Name\") VALUES ('Ana Lima')")));
        QVERIFY(raw.exec(QStringLiteral("DELETE FROM member WHERE \"Member Name\" = 'No id'")));
        QCOMPARE(namesFound(*members, QStringLiteral("ana")),
            QStringList({QStringLiteral("Ana Lima"), QStringLiteral("Ana Silva Costa")}));
        members = std::make_unique<TableCursor>(path, data::memberTable());
        QCOMPARE(namesFound(*members, QStringLiteral("no")), QStringList());
        QVERIFY(indexMatchesRows(raw, QStringLiteral("member")));
        QVERIFY(indexMatchesRows(raw, QStringLiteral("trainner")));
    }

    // A file of layout 11 whose index of names took in a name with marks it splits the words at
    // (an Arabic name with its vowel marks): after the upgrade the name is found by its letters,
    // as a search folds them.
    void aNameTheIndexFoldsOtherwiseIsFoundAfterTheUpgrade()
    {
        const QString path = m_dir.filePath(QStringLiteral("layout-11.sqlite"));
        QFile::remove(path);
        QVERIFY(QFile::copy(QStringLiteral(TORVANE_FIXTURES "/layout-11.sqlite"), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        {
            const RawDb raw(path);
            QVERIFY(raw.exec(QStringLiteral(
                "INSERT INTO member (\"Member ID\", \"Member Name\") VALUES (9, 'مُحَمَّد علي')")));
            QVERIFY(indexMatchesRows(raw, QStringLiteral("member")));
        }
        TableCursor members(path, data::memberTable());
        QCOMPARE(
            namesFound(members, QStringLiteral("محمد")), QStringList {QStringLiteral("مُحَمَّد علي")});
        QCOMPARE(namesFound(members, QStringLiteral("مُحَمَّد ع")),
            QStringList {QStringLiteral("مُحَمَّد علي")});
    }
};

TORVANE_TEST(UpgradeTest);

#include "upgrade_test.moc"
