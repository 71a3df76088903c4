/*
 * Tests the report window the way an operator uses it: opened from the main window's menu, turned
 * by clicks on its tabs, and read back from its lists, tables and labels. Rows are saved through
 * cursors apart from the window, so it shows them only once it reads again, on opening, on a
 * refresh or on turning to a page. Helpers save the rows, open the window and turn what it shows
 * into plain texts to compare. The fees are saved without a date and expected to count as paid
 * today, so the expected dates are worked out from the current day.
 */
#include "data/accounts.h"
#include "data/cursor.h"
#include "data/tables.h"
#include "screens/member.h"
#include "shell/mainwindow.h"
#include "shell/report.h"
#include "shell/shell.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QBarSet>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace torvane;
using namespace Qt::StringLiterals;
using testing::control;

namespace {

// Saves rows as another desk does: a cursor of its own on the same file.
void save(const QString &path, const data::TableLayout &table, const QStringList &values)
{
    // The cursor needs no current row, since all it does is add one.
    data::TableCursor rows(path, table, data::TableCursor::Start::Nowhere);
    rows.addNew();
    // The first value goes to column 0, so callers must list the values in the order of the
    // table's layout. Columns beyond the end of the list are not set, as with the date of a fee.
    for (int column = 0; column < values.size(); ++column)
        rows.setField(column, values[column]);
    rows.update();
}

void addMember(const QString &path, const QString &id, const QString &name)
{
    // Only the ID and the name matter to the tests; the other values merely fill the row.
    save(path, data::memberTable(), {id, name, u"Main Street 1"_s, u"70"_s, u"Male"_s, u"30"_s});
}

void addFee(const QString &path, const QString &id, const QString &name, const QString &amount,
    const QString &period)
{
    // The amount is passed as text, as "30.5" or "30.10", and the period as the word itself, such
    // as Monthly.
    save(path, data::feesTable(), {id, name, amount, period});
}

// The report as the operator opens it: from the main window's menu.
shell::Form2 &openReport()
{
    // A main window that already exists is used again, so a test can call this twice and go
    // through the menu each time. The last line relies on the action having created the report
    // before trigger returns.
    shell::MDIForm1 *main = toolkit::instance<shell::MDIForm1>();
    if (!main)
        main = &toolkit::show<shell::MDIForm1>();
    control<QAction>(*main, u"Report"_s)->trigger();
    return *toolkit::instance<shell::Form2>();
}

void showPage(shell::Form2 &report, int page)
{
    // tabRect is measured within the tab bar, so the click must go to the bar and not to the tab
    // widget. The page number counts the tabs this account sees: 1 is Income for a manager but
    // Members for the desk.
    QTabBar *tabs = control<QTabWidget>(report, u"pages"_s)->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
}

QString cell(const QAbstractItemModel &model, int row, int column)
{
    return model.index(row, column).data().toString();
}

// The fees-due list as it shows: ID, name, paid until of each line.
QStringList dueLines(shell::Form2 &report)
{
    // Column 5 holds the date paid until, or "never paid". The model counts only the lines it has
    // read so far, so a list longer than one batch gives just its first lines here.
    const QAbstractItemModel &model = *control<QTableView>(report, u"dueList"_s)->model();
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row)
        lines << QStringList {cell(model, row, 0), cell(model, row, 1), cell(model, row, 5)}.join(
            u" | "_s);
    return lines;
}

// Nobody but the file's owner may read or change it: it holds members' names and money.
bool ownerOnly(const QString &path)
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // A file that does not exist fails too, so a save that wrote nothing cannot pass for a private
    // one.
    return QFile::exists(path) && (QFile::permissions(path) & others) == 0;
}

QString label(shell::Form2 &report, const QString &name)
{
    return control<QLabel>(report, name)->text();
}

void setDays(shell::Form2 &report, int days)
{
    auto *spin = control<QSpinBox>(report, u"dueDays"_s);
    // The old number is selected so that typing replaces it; otherwise the digits would join the 7
    // already there. Return then commits the value, as an operator would.
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(days));
    QTest::keyClick(spin, Qt::Key_Return);
}

QString counts(int members, int paidUp, int dueSoon, int neverPaid, int notOnList, int noId)
{
    // Overdue and date unknown are fixed at 0, because no test using this saves an old or
    // unreadable date. The arguments fill the markers in order: counts(2, 2, 0, 1, 1, 1) reads as
    // two members, two paid up, none due soon and one each of the rest.
    return u"Members: %1; paid up: %2; due soon: %3; overdue: 0; date unknown: 0; never paid: %4; "
           "not on the member list: %5; payments without a member ID: %6"_s.arg(members)
               .arg(paidUp)
               .arg(dueSoon)
               .arg(neverPaid)
               .arg(notOnList)
               .arg(noId);
}

QString inAMonth()
{
    // A Monthly payment made today lasts until the same day of next month. Where that month is
    // shorter, addMonths takes its last day, so 31 January gives the end of February.
    return QDate::currentDate().addMonths(1).toString(Qt::ISODate);
}

// Members who never paid, enough for the list to come in several batches and print on
// several pages; the third has a comma and quotes in the name.
void addManyMembers(const QString &path, int count)
{
    // One cursor serves all the rows, which spares opening the file anew for every member as save
    // would.
    data::TableCursor rows(path, data::memberTable(), data::TableCursor::Start::Nowhere);
    for (int id = 1; id <= count; ++id) {
        rows.addNew();
        rows.setField(data::member::Id, QString::number(id));
        rows.setField(data::member::Name, id == 3 ? u"Rao, \"Asha\""_s : u"Member %1"_s.arg(id));
        rows.update();
    }
}

QStringList tabs(shell::Form2 &report)
{
    auto *pages = control<QTabWidget>(report, u"pages"_s);
    QStringList titles;
    // Tab titles may carry an ampersand that marks the shortcut letter; it is removed so that the
    // plain words can be compared.
    for (int page = 0; page < pages->count(); ++page)
        titles << pages->tabText(page).remove(u'&');
    return titles;
}

// The login a new database accepts, needed again with each change to the accounts.
const data::Credentials manager {u"Manager"_s, u"ZVQ"_s};

} // namespace

class ReportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::install(); }

    void eachRoleSeesItsPages_data()
    {
        // The lists are compared in order, so a row fixes the sequence of the tabs as well as
        // which of them are there. The desk gets neither Income nor Staff.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("Manager") << u"Manager"_s << u"ZVQ"_s
                                 << QStringList {
                                        u"Fees due"_s, u"Income"_s, u"Members"_s, u"Staff"_s};
        QTest::newRow("Desk") << u"Dana"_s << u"dana's pass"_s
                              << QStringList {u"Fees due"_s, u"Members"_s};
    }

    void eachRoleSeesItsPages()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QStringList, pages);
        testing::Desk desk;
        addMember(desk.databasePath(), u"2"_s, u"Ravi"_s);
        data::Accounts accounts(desk.databasePath());
        // The manager's login must work before an account is added in his name. The second login
        // then puts the row's own account in his place, and has to come before the report opens,
        // because the pages follow whoever is signed in.
        QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));
        accounts.add(manager, u"Dana"_s, data::Role::Desk, u"dana's pass"_s);
        QVERIFY(accounts.login(name, password));
        shell::Form2 &report = openReport();
        QCOMPARE(tabs(report), pages);
        QVERIFY2(desk.prompts.isEmpty(), qPrintable(desk.prompts.join(u'\n')));
    }

    // A manager adds an account, and is told what is wrong with a change that is refused,
    // keeping what was typed.
    void aManagerKeepsTheStaff()
    {
        testing::Desk desk;
        data::Accounts accounts(desk.databasePath());
        QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));
        shell::Form2 &report = openReport();
        // Page 3 is Staff, which is there only because a manager is signed in.
        showPage(report, 3);
        auto *list = control<QTableWidget>(report, u"staffList"_s);
        QCOMPARE(list->rowCount(), 1);
        // Clears the box before typing, so each call replaces its text and leaves the other boxes
        // as they are.
        const auto type = [&](const char *box, const QString &text) {
            auto *edit = control<QLineEdit>(report, QString::fromLatin1(box));
            edit->clear();
            QTest::keyClicks(edit, text);
        };
        type("staffName", u"Dana"_s);
        type("staffPassword", u"dana's pass"_s);
        // The two passwords differ only in the case of the last letter, so a comparison that
        // ignores case would let this through.
        type("staffAgain", u"dana's pasS"_s);
        type("ownPassword", u"ZVQ"_s);
        testing::click(report, u"addbtn"_s);
        QCOMPARE(desk.prompts.last(), u"The two passwords differ; type the same password twice."_s);
        QCOMPARE(control<QLineEdit>(report, u"ownPassword"_s)->text(), u"ZVQ"_s);

        // The name and the first password are not typed again. The account added further down gets
        // them from the boxes, which proves that both refusals kept them.
        type("staffAgain", u"dana's pass"_s);
        type("ownPassword", u"zvq"_s);
        testing::click(report, u"addbtn"_s);
        QCOMPARE(desk.prompts.last(),
            u"Your own name and password as a manager are not right, so nothing was changed."_s);
        QCOMPARE(list->rowCount(), 1);

        type("ownPassword", u"ZVQ"_s);
        testing::click(report, u"addbtn"_s);
        QCOMPARE(desk.prompts.last(), u"The account \"Dana\" is added."_s);
        QCOMPARE(list->rowCount(), 2);
        // Dana is listed before Manager, hence row 0 here and row 1 for the manager below. No role
        // was picked, so the new account has the role of the desk.
        QCOMPARE(list->item(0, 0)->text(), u"Dana"_s);
        QCOMPARE(list->item(0, 1)->text(), u"Desk"_s);
        // Success empties the manager's own password, so the next change has to ask for it again.
        QVERIFY(control<QLineEdit>(report, u"ownPassword"_s)->text().isEmpty());

        // The last active manager stays one.
        list->selectRow(1);
        // Selecting a line puts its name into the box; the button below then acts on that account.
        QCOMPARE(control<QLineEdit>(report, u"staffName"_s)->text(), u"Manager"_s);
        type("ownPassword", u"ZVQ"_s);
        testing::click(report, u"activebtn"_s);
        QCOMPARE(desk.prompts.last(),
            u"\"Manager\" is the last active manager: make another manager first."_s);
        // The refusal above kept the manager's own password in its box, so this change goes
        // through without typing it again.
        list->selectRow(0);
        testing::click(report, u"activebtn"_s);
        QCOMPARE(desk.prompts.last(), u"\"Dana\" is disabled."_s);
        QCOMPARE(list->item(0, 2)->text(), u"disabled"_s);
        // The password is the right one; being disabled is the only reason for this refusal.
        QVERIFY(!accounts.login(u"Dana"_s, u"dana's pass"_s));
    }

    // Paid today, Monthly: due within a month's horizon, paid up within a week's. Zoe, known
    // from her fee row alone, counts by her standing too.
    void feesDueListsWhoOwes_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("counts");
        // Asha and Zoe paid today and are covered for at least 28 days, so within 7 days neither
        // is due and only Ravi is listed. Paid up and never paid add up to 3 although there are 2
        // members, because Zoe is counted by her standing without being on the list.
        QTest::newRow("a week") << 7 << QStringList {u"2 | Ravi | never paid"_s}
                                << counts(2, 2, 0, 1, 1, 1);
        // A month has at most 31 days, so a horizon of 40 takes in both payers and moves them from
        // paid up to due soon. Lines with a date come before those never paid.
        QTest::newRow("40 days") << 40
                                 << QStringList {u"1 | Asha | "_s + inAMonth(),
                                        u"9 | Zoe (not on the member list) | "_s + inAMonth(),
                                        u"2 | Ravi | never paid"_s}
                                 << counts(2, 0, 2, 1, 1, 1);
    }

    void feesDueListsWhoOwes()
    {
        QFETCH(int, days);
        QFETCH(QStringList, lines);
        QFETCH(QString, counts);
        testing::Desk desk;
        const QString path = desk.databasePath();
        addMember(path, u"1"_s, u"Asha"_s);
        addMember(path, u"2"_s, u"Ravi"_s);
        addFee(path, u"1"_s, u"Asha"_s, u"30.5"_s, u"Monthly"_s);
        addFee(path, u"9"_s, u"Zoe"_s, u"30"_s, u"Monthly"_s);
        // A payment without a member ID belongs to nobody: it adds no line to the list and appears
        // only in the last of the counts.
        addFee(path, {}, u"Walk-in"_s, u"5"_s, u"Monthly"_s);

        shell::Form2 &report = openReport();
        // The window starts with a horizon of 7 days, which the second row then changes.
        QCOMPARE(control<QSpinBox>(report, u"dueDays"_s)->value(), 7);
        setDays(report, days);
        QCOMPARE(dueLines(report), lines);
        QCOMPARE(label(report, u"dueCounts"_s), counts);
        QVERIFY2(desk.prompts.isEmpty(), qPrintable(desk.prompts.join(u'\n')));
    }

    void refreshShowsWhatAnotherDeskSaved()
    {
        testing::Desk desk;
        const QString path = desk.databasePath();
        addMember(path, u"2"_s, u"Ravi"_s);
        shell::Form2 &report = openReport();
        QCOMPARE(dueLines(report), QStringList {u"2 | Ravi | never paid"_s});

        addFee(path, u"2"_s, u"Ravi"_s, u"40"_s, u"Monthly"_s);
        QCOMPARE(dueLines(report).size(), 1); // as read, until the operator refreshes
        // The key press counts as a shortcut only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(&report));
        QTest::keyClick(&report, Qt::Key_F5);
        QCOMPARE(dueLines(report), QStringList());
        QCOMPARE(label(report, u"dueCounts"_s), counts(1, 1, 0, 0, 0, 0));

        showPage(report, 1);
        auto *income = control<QTableWidget>(report, u"incomeTable"_s);
        // The last row holds the totals and column 4 the sum over the periods: 40.00 now, and
        // 440.00 once the yearly 400 is saved and the refresh button pressed.
        QCOMPARE(income->item(income->rowCount() - 1, 4)->text(), u"40.00"_s);
        addFee(path, u"2"_s, u"Ravi"_s, u"400"_s, u"Yearly"_s);
        testing::click(report, u"refreshbtn"_s);
        QCOMPARE(income->item(income->rowCount() - 1, 4)->text(), u"440.00"_s);
        QVERIFY(desk.prompts.isEmpty());
    }

    // Opened again from the menu, after Back or while it stays open behind the main window,
    // the window reads afresh: the page shown and, when shown next, the others.
    void openingAgainReadsAfresh_data()
    {
        QTest::addColumn<bool>("back");
        QTest::newRow("after Back") << true;
        QTest::newRow("while open behind") << false;
    }

    void openingAgainReadsAfresh()
    {
        QFETCH(bool, back);
        testing::Desk desk;
        const QString path = desk.databasePath();
        shell::Form2 &report = openReport();
        // Members stays the page shown, so the second opening has to refresh it without a click on
        // its tab. The first page was read on opening, when there were no members.
        showPage(report, 2);
        QCOMPARE(label(report, u"membersCount"_s), u"Members: 0"_s);
        if (back)
            testing::click(report, u"Command1"_s);
        else
            toolkit::show<shell::MDIForm1>();
        for (int id = 1; id <= 5; ++id)
            addMember(path, QString::number(id), u"Member %1"_s.arg(id));
        // The addresses are compared: the menu brings back the same window, so the reference taken
        // at the start still holds.
        QCOMPARE(&openReport(), &report);
        QCOMPARE(label(report, u"membersCount"_s), u"Members: 5"_s);
        showPage(report, 0);
        // The empty list read at first must not be kept; turning to the page reads the five
        // members who never paid.
        QCOMPARE(dueLines(report).size(), 5);
        QVERIFY2(desk.prompts.isEmpty(), qPrintable(desk.prompts.join(u'\n')));
    }

    // Exact money: the table a screen reader reads, this month last before the totals.
    void incomeShowsTwelveMonthsStacked()
    {
        testing::Desk desk;
        const QString path = desk.databasePath();
        // Monthly comes to 30.10 + 0.20 = 30.30 and Yearly to 300.00, together 330.30 from 3
        // payments. Binary fractions cannot hold 30.10 or 0.20 exactly, so these amounts would
        // show a careless sum. Neither payer is saved as a member, and the income counts them all
        // the same.
        addFee(path, u"1"_s, u"Asha"_s, u"30.10"_s, u"Monthly"_s);
        addFee(path, u"9"_s, u"Zoe"_s, u"0.20"_s, u"Monthly"_s);
        addFee(path, u"1"_s, u"Asha"_s, u"300"_s, u"Yearly"_s);
        shell::Form2 &report = openReport();
        showPage(report, 1);

        auto *table = control<QTableWidget>(report, u"incomeTable"_s);
        // Twelve months and one row of totals. Row 0 is the month eleven months back, row 11 the
        // current one and row 12 the total.
        QCOMPARE(table->rowCount(), 13);
        const auto row = [table](int r) {
            QStringList texts;
            for (int c = 0; c < table->columnCount(); ++c)
                texts << table->item(r, c)->text();
            return texts;
        };
        const QString thisMonth = QDate::currentDate().toString(u"yyyy-MM"_s);
        QCOMPARE(row(0).first(), QDate::currentDate().addMonths(-11).toString(u"yyyy-MM"_s));
        QCOMPARE(row(11),
            (QStringList {thisMonth, u"30.30"_s, u"300.00"_s, u"0.00"_s, u"330.30"_s, u"3"_s}));
        QCOMPARE(row(12),
            (QStringList {u"Total"_s, u"30.30"_s, u"300.00"_s, u"0.00"_s, u"330.30"_s, u"3"_s}));
        QCOMPARE(label(report, u"incomeTotal"_s), u"Total of the 12 months: 330.30"_s);
        QCOMPARE(label(report, u"incomeUndated"_s), u"payments without a date: 0"_s);

        QChart *chart = control<QChartView>(report, u"incomeChart"_s)->chart();
        QCOMPARE(chart->series().size(), 1);
        auto *bars = qobject_cast<QStackedBarSeries *>(chart->series().first());
        QVERIFY(bars);
        // The third period has a column of 0.00 in the table but no bars in the chart, which holds
        // only the two periods with payments.
        QCOMPARE(bars->count(), 2);
        QCOMPARE(bars->barSets().at(0)->label(), u"Monthly"_s);
        // Bar 11 is the current month, as row 11 is in the table, and the second set holds the
        // Yearly payments.
        QCOMPARE(bars->barSets().at(1)->at(11), 300.0);
    }

    void membersShowsHowManyAndWhenNew()
    {
        testing::Desk desk;
        const QString path = desk.databasePath();
        addMember(path, u"1"_s, u"Asha"_s);
        addMember(path, u"2"_s, u"Ravi"_s);
        addMember(path, u"2"_s, u"Ravi Kumar"_s); // saved twice: one member
        shell::Form2 &report = openReport();
        showPage(report, 2);
        QCOMPARE(label(report, u"membersCount"_s), u"Members: 2"_s);
        auto *table = control<QTableWidget>(report, u"membersTable"_s);
        QCOMPARE(table->rowCount(), 12);
        QCOMPARE(table->item(11, 0)->text(), QDate::currentDate().toString(u"yyyy-MM"_s));
        // New this month, or of a first save the history does not know.
        const QString unknown = label(report, u"membersUnknown"_s);
        // The number follows the fixed words of the label, so cutting off the prefix leaves just
        // the figure to convert.
        const QString prefix = u"members whose first save the history does not know: "_s;
        QVERIFY2(unknown.startsWith(prefix), qPrintable(unknown));
        // Either way of knowing a member is accepted, as long as each is counted once: 2 new and 0
        // unknown passes, and so does 0 new and 2 unknown.
        QCOMPARE(table->item(11, 1)->text().toInt() + unknown.mid(prefix.size()).toInt(), 2);
    }

    void aLineOpensTheMemberFound_data()
    {
        QTest::addColumn<bool>("enter");
        QTest::newRow("double-click") << false;
        QTest::newRow("Enter") << true;
    }

    void aLineOpensTheMemberFound()
    {
        QFETCH(bool, enter);
        testing::Desk desk;
        const QString path = desk.databasePath();
        addMember(path, u"1"_s, u"Asha"_s);
        addMember(path, u"2"_s, u"Ravi"_s);
        shell::Form2 &report = openReport();
        auto *list = control<QTableView>(report, u"dueList"_s);
        QCOMPARE(dueLines(report).value(1), u"2 | Ravi | never paid"_s);
        // visualRect is measured within the viewport, so the mouse events go to the viewport and
        // not to the view. Row 1 is Ravi, because Asha stands in row 0.
        const QPoint line = list->visualRect(list->model()->index(1, 1)).center();
        // This first click makes the line current, which Enter needs, and is also the first press
        // of the double-click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line);
        if (enter)
            QTest::keyClick(list, Qt::Key_Return);
        else // the second press of a double-click
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line);

        auto *member = toolkit::instance<screens::Form5>();
        QVERIFY(member);
        QVERIFY(member->isVisible());
        // Both boxes are checked, so the screen must have found the member's record and not merely
        // opened.
        QCOMPARE(control<QLineEdit>(*member, u"Text1"_s)->text(), u"2"_s);
        QCOMPARE(control<QLineEdit>(*member, u"Text2"_s)->text(), u"Ravi"_s);
        QVERIFY(toolkit::instance<shell::MDIForm1>()->isVisible());
        QVERIFY(report.isVisible()); // behind, as after Back
        QVERIFY2(desk.prompts.isEmpty(), qPrintable(desk.prompts.join(u'\n')));
    }

    // The list reads as it scrolls; the file holds every line, quoted where it must be.
    void exportCsvWritesEveryLine()
    {
        testing::Desk desk;
        addManyMembers(desk.databasePath(), 250);
        shell::Form2 &report = openReport();
        // Only the first batch of 200 has been read at this point. The 250 lines in the file
        // therefore prove that the export fetches the rest by itself.
        QCOMPARE(control<QTableView>(report, u"dueList"_s)->model()->rowCount(), 200);

        // The name is given without an ending, and the file is expected under "due.csv".
        desk.saveFileName = desk.dirPath() + u"/due"_s;
        testing::click(report, u"csvbtn"_s);
        QFile csv(desk.dirPath() + u"/due.csv"_s);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // Lines end in a carriage return and a line feed. Splitting at the line feed leaves the
        // return on each line and an empty piece after the last one.
        const QList<QByteArray> rows = csv.readAll().split('\n');
        QCOMPARE(rows.size(), 252); // the captions, 250 lines, and the empty end
        QCOMPARE(rows.at(0), "ID,Name,Last payment,Amount,Period,Paid until,Days overdue\r");
        // The name contains a comma and quotes, so the whole cell is put in quotes and each quote
        // within it is doubled. The empty cells between the commas are the payment this member
        // never made.
        QCOMPARE(rows.at(3), "3,\"Rao, \"\"Asha\"\"\",,,,never paid,\r");
        QCOMPARE(rows.at(250), "250,Member 250,,,,never paid,\r");
        QVERIFY(ownerOnly(csv.fileName()));
        QVERIFY(desk.prompts.isEmpty());
    }

    // The list's CSV goes through the export's own writing of a cell: a formula as text.
    void exportCsvWritesAFormulaAsText()
    {
        testing::Desk desk;
        addMember(desk.databasePath(), u"1"_s, u"=HYPERLINK(\"http://x.example\")"_s);
        addMember(desk.databasePath(), u"2"_s, u"-2+3"_s);
        shell::Form2 &report = openReport();
        desk.saveFileName = desk.dirPath() + u"/due.csv"_s;
        testing::click(report, u"csvbtn"_s);
        QFile csv(desk.dirPath() + u"/due.csv"_s);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = csv.readAll().split('\n');
        // An apostrophe before the equals sign makes a spreadsheet take the cell as text. This
        // name holds quotes and is therefore quoted as well; the next one begins with a minus
        // sign, gets the apostrophe too, and needs no quotes.
        QCOMPARE(rows.value(1), "1,\"'=HYPERLINK(\"\"http://x.example\"\")\",,,,never paid,\r");
        QCOMPARE(rows.value(2), "2,'-2+3,,,,never paid,\r");
        QVERIFY(desk.prompts.isEmpty());
    }

    // Print, on a desk without a printer, offers the PDF instead; the name gets its ".pdf".
    void aPdfHoldsTheWholeList_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<int>("page");
        const QStringList noPrinter {
            u"No printer is installed. Save the page as a PDF file instead?"_s};
        // An empty list of questions means that saving must go ahead without asking anything; only
        // Print has to offer the PDF first.
        QTest::newRow("Save as PDF") << u"pdfbtn"_s << QStringList() << 0;
        QTest::newRow("Print") << u"printbtn"_s << noPrinter << 0;
        QTest::newRow("the income, saved") << u"pdfbtn"_s << QStringList() << 1;
    }

    void aPdfHoldsTheWholeList()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, questions);
        QFETCH(int, page);
        // Only the Print row asks a question, so only that row stops here when a printer is
        // installed; the others run on any machine.
        QVERIFY2(QPrinterInfo::defaultPrinter().isNull() || questions.isEmpty(),
            "a printer is installed; this would print on paper");
        testing::Desk desk;
        addManyMembers(desk.databasePath(), 250);
        shell::Form2 &report = openReport();
        showPage(report, page);
        // The answer is yes to the offer of a PDF. It is set for every row but used only where the
        // question comes up.
        desk.answers << true;
        desk.saveFileName = desk.dirPath() + u"/due"_s;
        testing::click(report, button);
        QCOMPARE(desk.questions, questions);
        QFile pdf(desk.dirPath() + u"/due.pdf"_s);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // The shorter text is also found inside "/Type /Pages", the node that groups the pages, so
        // those finds are taken off: 8 finds with 1 group leave 7 pages.
        const qsizetype pages = bytes.count("/Type /Page") - bytes.count("/Type /Pages");
        // Only the fees-due list must run over more than three pages, which proves that lines
        // beyond the first batch are printed; the income page may have any number.
        QVERIFY2(page != 0 || pages > 3, qPrintable(QString::number(pages)));
        QVERIFY(ownerOnly(pdf.fileName()));
        // Hidden files are listed too, so a temporary file with this ending and a leading dot
        // would be noticed.
        QCOMPARE(QDir(desk.dirPath()).entryList({u"*.pdf"_s}, QDir::Files | QDir::Hidden),
            QStringList {u"due.pdf"_s}); // nothing half-written left beside it
        QVERIFY(desk.prompts.isEmpty());
    }

    // The window stays usable; every try says why.
    void anUnusableDatabaseIsTold()
    {
        testing::Desk desk;
        QFile file(desk.databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Nothing but the letter x, so the file lacks the header SQLite looks for and cannot be
        // read as a database.
        file.write(QByteArray(8192, 'x'));
        file.close();
        shell::Form2 &report = openReport();
        QVERIFY(report.isVisible());
        // One prompt for each try: opening makes the first, F5 the second and turning to Income
        // the third.
        QCOMPARE(desk.prompts.size(), 1);
        QVERIFY(QTest::qWaitForWindowActive(&report));
        QTest::keyClick(&report, Qt::Key_F5);
        QCOMPARE(desk.prompts.size(), 2);
        showPage(report, 1);
        QCOMPARE(desk.prompts.size(), 3);
        // The failed reads leave the list empty but still there to be asked.
        QCOMPARE(dueLines(report), QStringList());
    }
};

TORVANE_TEST(ReportTest);

#include "report_test.moc"
