/*
 * Checks Find by name on the member and trainer screens: a single match fills the screen, several
 * open a chooser, and none gives a message. Tests put rows in through store(), type into the real
 * boxes with findByName(), then read back the boxes, the desk's prompts or the table. Where a
 * chooser is expected, readChooser() supplies the handler that records its lines and closes it
 * with a key. Two tests also change the database with plain SQL, to check names that did not come
 * in through the program's own cursor.
 */
#include "data/cursor.h"
#include "data/names.h"
#include "tests/data/rawdb.h"
#include "tests/screens/driver.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Stores rows of (key, name) through a cursor of the program's own; the other columns stay
// empty but for the one that tells people apart.
void store(const Desk &desk, const RecordScreen &screen, const QList<QStringList> &rows)
{
    data::TableCursor cursor(desk.databasePath(), *screen.table);
    const int second = screen.table == &data::memberTable() ? int(data::member::Address)
                                                            : int(data::trainer::Phone);
    for (const QStringList &row : rows) {
        cursor.addNew();
        cursor.setField(data::keyColumn, row.at(0));
        cursor.setField(screen.table->nameColumn, row.at(1));
        // value() gives an empty string for a row of two items, where at() would go out of range.
        cursor.setField(second, row.value(2));
        cursor.update();
    }
}

void findByName(const RecordScreen &screen, const QString &typed)
{
    // An ID left from an earlier find would make Find go by that ID, so the box is emptied first.
    box(screen, data::keyColumn)->clear();
    box(screen, screen.table->nameColumn)->setText(typed);
    click(screen, QStringLiteral("findbtn"));
}

// What a chooser lists, line by line, with its note last when it has one; then presses Down
// downs times and key.
std::function<void(QWidget *)> readChooser(QList<QStringList> &seen, Qt::Key key, int downs = 0)
{
    // seen is held by reference, so it must outlive the ChooserAnswer that is given this handler;
    // the tests declare it before the answer.
    return [&seen, key, downs](QWidget *chooser) {
        auto *list = chooser->findChild<QTreeWidget *>(QStringLiteral("List"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList line;
            for (int column = 0; column < list->columnCount(); ++column)
                line << list->topLevelItem(i)->text(column);
            seen << line;
        }
        // The note becomes one more entry, so the size of seen is the listed rows plus one when
        // there is a note.
        const QString note = chooser->findChild<QLabel *>(QStringLiteral("Note"))->text();
        if (!note.isEmpty())
            seen << QStringList {note};
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, key);
    };
}

} // namespace

class NameSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneMatchIsShownAndCanBeSavedAndDeleted_data() { bothScreens(); }
    void oneMatchIsShownAndCanBeSavedAndDeleted()
    {
        QFETCH(QString, screen);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        store(desk, form,
            {{QStringLiteral("5"), QStringLiteral("Asha Rao"), QStringLiteral("12")},
                {QStringLiteral("6"), QStringLiteral("Ravi Kumar"), QStringLiteral("34")}});

        findByName(form, QStringLiteral("asha"));
        QVERIFY(desk.prompts.isEmpty());
        QCOMPARE(box(form, data::keyColumn)->text(), QStringLiteral("5"));
        QCOMPARE(box(form, form.table->nameColumn)->text(), QStringLiteral("Asha Rao"));

        // Saving must change the row that was found: there are still two rows afterwards, and the
        // first holds the new name.
        box(form, form.table->nameColumn)->setText(QStringLiteral("Asha Menon"));
        click(form, form.save);
        QCOMPARE(desk.prompts, QStringList {QStringLiteral("Record save")});
        QCOMPARE(rowsOf(desk.databasePath(), *form.table).size(), 2);
        QCOMPARE(rowsOf(desk.databasePath(), *form.table).first().at(form.table->nameColumn),
            QStringLiteral("Asha Menon"));

        // "menon" begins the second word and exists only since the Save above, so the search must
        // follow edits as well as rows added.
        findByName(form, QStringLiteral("menon"));
        click(form, form.remove);
        QCOMPARE(desk.prompts.last(), QStringLiteral("Record Deleted"));
        QCOMPARE(rowsOf(desk.databasePath(), *form.table).size(), 1);
    }

    // A chooser lists key, name and the column that tells them apart; Down and Enter choose.
    void severalOpenAChooser()
    {
        Desk desk;
        const RecordScreen form = openScreen(QStringLiteral("trainer"));
        store(desk, form,
            {{QStringLiteral("1"), QStringLiteral("Ravi Kumar"), QStringLiteral("555 01")},
                {QStringLiteral("2"), QStringLiteral("Asha Rao"), QStringLiteral("555 02")},
                {QStringLiteral("3"), QStringLiteral("ravi Anand"), QStringLiteral("555 03")}});

        QList<QStringList> seen;
        // One Down moves from the first line to the second, so Return picks key 1.
        const ChooserAnswer answer(readChooser(seen, Qt::Key_Return, 1));
        findByName(form, QStringLiteral("Ravi"));

        // Sorted by name without regard to case: "ravi Anand", stored third, comes before "Ravi
        // Kumar", stored first. Asha Rao does not match and is left out.
        QCOMPARE(seen,
            (QList<QStringList> {
                {QStringLiteral("3"), QStringLiteral("ravi Anand"), QStringLiteral("555 03")},
                {QStringLiteral("1"), QStringLiteral("Ravi Kumar"), QStringLiteral("555 01")}}));
        QVERIFY(desk.prompts.isEmpty());
        QCOMPARE(shown(form),
            (QStringList {QStringLiteral("1"), QStringLiteral("Ravi Kumar"),
                QStringLiteral("555 01"), QString(), QString(), QString()}));
    }

    void escapeLeavesTheScreenAsItWas()
    {
        Desk desk;
        const RecordScreen form = openScreen(QStringLiteral("member"));
        store(desk, form,
            {{QStringLiteral("1"), QStringLiteral("Asha Rao")},
                {QStringLiteral("2"), QStringLiteral("Asha Menon")}});
        // Starts an unsaved row, so the end of the test can tell whether Escape dropped it. The
        // key is then emptied so that Find goes by the name.
        click(form, form.addNew);
        enter(form, form.valid);
        box(form, data::keyColumn)->clear();
        box(form, data::member::Name)->setText(QStringLiteral("asha"));
        const QStringList before = shown(form);

        QList<QStringList> seen;
        const ChooserAnswer answer(readChooser(seen, Qt::Key_Escape));
        click(form, QStringLiteral("findbtn"));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(shown(form), before);
        QVERIFY(desk.prompts.isEmpty());
        // Still the new row: Save adds it.
        box(form, data::keyColumn)->setText(QStringLiteral("3"));
        click(form, form.save);
        // Two stored rows and the new one make three. Had Escape moved to one of the matches, Save
        // would have overwritten it and left two.
        QCOMPARE(rowsOf(desk.databasePath(), *form.table).size(), 3);
    }

    void atMostTwoHundredAreListed()
    {
        Desk desk;
        const RecordScreen form = openScreen(QStringLiteral("member"));
        QList<QStringList> rows;
        // Numbers are padded to three digits, "Sam 000" to "Sam 204", so that order by name is
        // also order by number and the 200th line is known.
        for (int i = 0; i < 205; ++i)
            rows.append(
                {QString::number(i), QStringLiteral("Sam %1").arg(i, 3, 10, QLatin1Char('0'))});
        store(desk, form, rows);

        QList<QStringList> seen;
        const ChooserAnswer answer(readChooser(seen, Qt::Key_Escape));
        findByName(form, QStringLiteral("sam"));
        // 200 listed rows and the note make 201 entries; index 199 is the last row, "Sam 199", and
        // 205 - 200 leaves the 5 the note speaks of.
        QCOMPARE(seen.size(), 201);
        QCOMPARE(seen.at(199).at(1), QStringLiteral("Sam 199"));
        QCOMPARE(seen.last(),
            QStringList {QStringLiteral("5 more matched. Type more of the name to see them.")});
    }

    // Messages, and nothing changes: no row current, the boxes as typed.
    void noMatchOrNothingTyped_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // The message quotes the typed text without the spaces around it; in the "member empty"
        // row, spaces alone count as nothing typed.
        QTest::newRow("member none") << QStringLiteral("member") << QStringLiteral(" zed ")
                                     << QStringLiteral("No member's name starts with \"zed\".");
        QTest::newRow("trainer none") << QStringLiteral("trainer") << QStringLiteral("zed")
                                      << QStringLiteral("No trainer's name starts with \"zed\".");
        QTest::newRow("member empty")
            << QStringLiteral("member") << QStringLiteral("  ")
            << QStringLiteral("Type a member ID, or the start of a name, then press Find.");
        QTest::newRow("trainer empty")
            << QStringLiteral("trainer") << QString()
            << QStringLiteral("Type a trainer ID, or the start of a name, then press Find.");
        // Both characters are wildcards in an SQL LIKE pattern. They must match no name here and
        // stand in the message as typed.
        QTest::newRow("no word") << QStringLiteral("member") << QStringLiteral("%_")
                                 << QStringLiteral("No member's name starts with \"%_\".");
    }

    void noMatchOrNothingTyped()
    {
        QFETCH(QString, screen);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        store(desk, form, {{QStringLiteral("1"), QStringLiteral("Asha Rao")}});
        // This first find makes the stored row current and fills the boxes. The second one
        // replaces the key and the name by typing, so before is that screen with just those two
        // changed.
        findByName(form, QStringLiteral("asha"));
        QStringList before = shown(form);
        before[data::keyColumn] = QString();
        before[form.table->nameColumn] = typed;

        findByName(form, typed);
        QCOMPARE(desk.prompts, QStringList {message});
        QCOMPARE(shown(form), before);
        // The row found before is still the one Save writes to.
        click(form, form.save);
        QCOMPARE(rowsOf(desk.databasePath(), *form.table).size(), 1);
    }

    // A file made before names had an index gains one when opened, over the rows it holds.
    void aFileWithoutTheIndexGainsIt()
    {
        Desk desk;
        {
            data::TableCursor cursor(desk.databasePath(), data::memberTable());
            cursor.addNew();
            cursor.setField(data::member::Name, QStringLiteral("Asha Rao"));
            cursor.update();
        }
        {
            // The triggers are dropped along with the name tables, so the insert below writes to
            // member alone.
            RawDb raw(desk.databasePath());
            for (const QString &trigger :
                raw.rows(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'trigger'")))
                raw.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger));
            raw.exec(QStringLiteral("DROP TABLE member_names"));
            raw.exec(QStringLiteral("DROP TABLE trainner_names"));
            raw.exec(QStringLiteral("INSERT INTO member (\"Member Name\") VALUES ('Ravi Kumar')"));
        }
        data::TableCursor cursor(desk.databasePath(), data::memberTable());
        // Asha's entry was lost with the dropped table and Ravi never had one, so finding both
        // shows that opening the file indexed the rows already there.
        QCOMPARE(
            cursor.findByName(QStringLiteral("ravi"), data::member::Address, 10).rows.size(), 1);
        QCOMPARE(
            cursor.findByName(QStringLiteral("asha"), data::member::Address, 10).rows.size(), 1);
    }

    // Rows another program writes straight into the table are found too.
    void rowsWrittenElsewhereAreFound()
    {
        Desk desk;
        const RecordScreen form = openScreen(QStringLiteral("member"));
        store(desk, form, {{QStringLiteral("1"), QStringLiteral("Asha Rao")}});
        RawDb(desk.databasePath())
            .exec(QStringLiteral("UPDATE member SET \"Member Name\" = 'Asha Menon'"));
        findByName(form, QStringLiteral("menon"));
        QCOMPARE(box(form, data::member::Name)->text(), QStringLiteral("Asha Menon"));
        // The old name must be gone from the search too. The single prompt also shows that the
        // find for "menon" gave none.
        findByName(form, QStringLiteral("rao"));
        QCOMPARE(
            desk.prompts, QStringList {QStringLiteral("No member's name starts with \"rao\".")});
    }
};

TORVANE_TEST(NameSearchTest);

#include "namesearch_test.moc"
