/*
 * Saves, renames and deletes a row through each record screen and compares the change history with
 * the lines these steps should leave. The expected list is built up as the test goes, with the
 * newest change in front, and is compared whole after each step, so a missing or doubled entry
 * shows at once. One test body serves both kinds of database: the derived class only switches the
 * base to a server.
 */
#include "data/accounts.h"
#include "data/history.h"
#include "data/store.h"
#include "tests/data/history.h"
#include "tests/screens/driver.h"
#include "tests/support/pgcluster.h"
#include "tests/support/testsupport.h"

#include <QDate>
#include <QScopeGuard>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

/// Each record screen's saves and deletes land in the history once each, with the values the
/// operator typed, under the operator's login; ServerScreenHistoryTest on a server.
class ScreenHistoryTest : public QObject
{
    Q_OBJECT

public:
    explicit ScreenHistoryTest(bool server = false)
        : m_server(server)
    { }

private:
    const bool m_server;

private Q_SLOTS:
    void eachChangeOnce_data()
    {
        QTest::addColumn<QString>("screen");
        for (const QString &name : recordScreenNames())
            QTest::newRow(qPrintable(name)) << name;
    }
    void eachChangeOnce()
    {
        QFETCH(QString, screen);
        Desk desk;
        // Each case gets a new server database, so its history starts empty and the whole list can
        // be compared.
        if (m_server)
            data::setDatabaseOverride(
                PgCluster::instance().uri(PgCluster::instance().newDatabase()));
        // Read after the override, so that the login and the history checks go to the same
        // database the screen uses.
        const QString location = data::databaseLocation().text();
        // Logged in: a server records the name its own login check gave, none a desk states.
        QVERIFY(data::Accounts(location).login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        const RecordScreen form = openScreen(screen);
        const QString changed = form.table->name + QStringLiteral("|Manager|");

        startRow(form);
        enter(form, form.valid);
        click(form, form.save);
        QCOMPARE(desk.prompts, QStringList {QStringLiteral("Record save")});
        // A hyphen stands for no value: an insert has it on the old side, so an age of 30 reads as
        // the column name followed by "=->30".
        QStringList inserted;
        for (int column = 0; column < form.valid.size(); ++column)
            inserted << form.table->columns.at(column).name + QStringLiteral("=->")
                    + form.valid.at(column);
        // And what the database set itself: a fee row's payment day.
        for (qsizetype column = form.valid.size(); column < form.table->columns.size(); ++column)
            inserted << form.table->columns.at(column).name + QStringLiteral("=->")
                    + QDate::currentDate().toString(Qt::ISODate);
        QStringList expected {QStringLiteral("insert|") + changed + inserted.join(u',')};
        QCOMPARE(changesIn(location), expected);
        // Screens without Find end here, since the steps below need it to fetch the row again.
        if (!form.canFind)
            return;

        const int name = form.table->nameColumn;
        box(form, 0)->setText(form.valid.at(0));
        // Find makes the stored row the current one, so the Save below changes it instead of
        // adding another.
        click(form, QStringLiteral("findbtn"));
        box(form, name)->setText(QStringLiteral("Changed Name"));
        click(form, form.save);
        // Only the name was changed, so the entry lists that column alone, with its old and new
        // value.
        expected.prepend(QStringLiteral("update|") + changed + form.table->columns.at(name).name
            + u'=' + form.valid.at(name) + QStringLiteral(">Changed Name"));
        QCOMPARE(changesIn(location), expected);

        click(form, form.remove);
        // One prompt for each Save and one for the delete; Find adds none.
        QCOMPARE(desk.prompts.size(), 3);
        QStringList removed = inserted;
        // A delete lists the columns again with the last stored value on the old side, so the name
        // appears as changed and not as first typed.
        for (int column = 0; column < removed.size(); ++column)
            removed[column] = form.table->columns.at(column).name + u'='
                + (column == name                    ? QStringLiteral("Changed Name")
                        : column < form.valid.size() ? form.valid.at(column)
                                                     : QDate::currentDate().toString(Qt::ISODate))
                + QStringLiteral(">-");
        expected.prepend(QStringLiteral("delete|") + changed + removed.join(u','));
        QCOMPARE(changesIn(location), expected);
    }
};

// Runs the inherited test once more against a server; the flag passed to the base is the only
// difference.
class ServerScreenHistoryTest : public ScreenHistoryTest
{
    Q_OBJECT

public:
    ServerScreenHistoryTest()
        : ScreenHistoryTest(true)
    { }
};

TORVANE_TEST(ScreenHistoryTest);
TORVANE_TEST(ServerScreenHistoryTest);

#include "history_test.moc"
