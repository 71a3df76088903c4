/*
 * Turns the figures read from the database into the wording the reports use: sentences of counts,
 * tables of ready-made strings, an HTML document and a CSV file. The income, members and staff
 * tables are built once as text, so the widget on the page and the printed document show the same
 * strings. reportDocument() lays out any such table under a heading, while writeDueCsv() skips the
 * table and streams the fees-due lines to disk in batches. Nothing is kept between calls. Amounts
 * that cannot be added and files that cannot be written are thrown as Error.
 */
#include "shell/reporttexts.h"

#include "core/csv.h"
#include "core/error.h"
#include "data/store.h"

#include <QDir>
#include <QLocale>
#include <QSaveFile>
#include <QTextDocument>

#include <string>

namespace torvane::shell {

namespace {

// plus() gives no value when the result does not fit; that becomes an error here, so no wrong
// total is ever shown.
Money sum(Money a, Money b)
{
    const std::optional<Money> total = a.plus(b);
    if (!total)
        throw Error(QStringLiteral("The amounts are too large to add up."));
    return *total;
}

QString amount(Money money)
{
    return money.toString(Money::Places::Two);
}

// Only the text is escaped, so the tag must be a plain element name: "td" with "A & B" gives <td>A
// &amp; B</td>. Both go into one arg() call, so a "%1" inside a name is not taken for a marker.
QString cell(const QString &tag, const QString &text)
{
    return QStringLiteral("<%1>%2</%1>").arg(tag, text.toHtmlEscaped());
}

QString row(const QString &tag, const QStringList &texts)
{
    QString html = QStringLiteral("<tr>");
    for (const QString &text : texts)
        html += cell(tag, text);
    return html + QStringLiteral("</tr>");
}

// The comma goes before every field but the first, and the line break after every row, the last
// one included.
void appendRow(std::string &out, const QStringList &fields)
{
    bool first = true;
    for (const QString &field : fields) {
        if (!first)
            out += ',';
        first = false;
        appendCsvField(out, field.toUtf8());
    }
    out += "\r\n";
}

} // namespace

QString countsText(const data::DueCounts &c)
{
    // Each arg() fills the lowest marker left, so the calls must stay in the order of the numbers
    // in the text.
    return QStringLiteral("Members: %1; paid up: %2; due soon: %3; overdue: %4; date unknown: %5; "
                          "never paid: %6; not on the member list: %7; "
                          "payments without a member ID: %8")
        .arg(c.members)
        .arg(c.paidUp)
        .arg(c.dueSoon)
        .arg(c.overdue)
        .arg(c.dateUnknown)
        .arg(c.neverPaid)
        .arg(c.notOnMemberList)
        .arg(c.withoutMemberId);
}

QString monthText(const QDate &month)
{
    // Year first and a two-digit month, so March 2024 reads "2024-03" and the texts sort in date
    // order.
    return month.toString(QStringLiteral("yyyy-MM"));
}

TextTable incomeTable(const data::Income &income)
{
    if (income.beyondRange)
        throw Error(QStringLiteral("The amounts are too large to add up."));
    TextTable table {
        {QStringLiteral("Month"), QStringLiteral("Monthly"), QStringLiteral("Yearly"),
            QStringLiteral("Other"), QStringLiteral("Total"), QStringLiteral("Payments")},
        {}};
    Money monthly, yearly, other;
    qint64 payments = 0;
    for (const data::MonthIncome &month : income.months) {
        table.rows << QStringList {monthText(month.month), amount(month.monthly),
            amount(month.yearly), amount(month.other),
            amount(sum(sum(month.monthly, month.yearly), month.other)),
            QString::number(month.payments)};
        monthly = sum(monthly, month.monthly);
        yearly = sum(yearly, month.yearly);
        other = sum(other, month.other);
        payments += month.payments;
    }
    // The grand total is income.total as read, the figure incomeTotalText() also prints, not a sum
    // of the three columns beside it. With no months this is the only row.
    table.rows << QStringList {QStringLiteral("Total"), amount(monthly), amount(yearly),
        amount(other), amount(income.total), QString::number(payments)};
    return table;
}

QString incomeTotalText(const data::Income &income)
{
    return QStringLiteral("Total of the %1 months: %2")
        .arg(income.months.size())
        .arg(amount(income.total));
}

QString undatedText(const data::Income &income)
{
    return QStringLiteral("payments without a date: %1").arg(income.withoutDate);
}

TextTable membersTable(const data::Members &members)
{
    TextTable table {{QStringLiteral("Month"), QStringLiteral("New members")}, {}};
    for (const auto &[month, count] : members.newPerMonth)
        table.rows << QStringList {monthText(month), QString::number(count)};
    return table;
}

QString membersText(const data::Members &members)
{
    return QStringLiteral("Members: %1").arg(members.members);
}

TextTable staffTable(const QList<data::Account> &accounts)
{
    TextTable table {{QStringLiteral("Name"), QStringLiteral("Role"), QStringLiteral("Active"),
                         QStringLiteral("Last login")},
        {}};
    // An account without a last login reads "never"; otherwise the time is shown in the desk's own
    // time zone and locale.
    for (const data::Account &account : accounts)
        table.rows << QStringList {account.name, data::roleText(account.role),
            account.active ? QStringLiteral("active") : QStringLiteral("disabled"),
            account.lastLogin
                ? QLocale().toString(account.lastLogin->toLocalTime(), QLocale::ShortFormat)
                : QStringLiteral("never")};
    return table;
}

QString firstSaveUnknownText(const data::Members &members)
{
    return QStringLiteral("members whose first save the history does not know: %1")
        .arg(members.firstSavedUnknown);
}

std::unique_ptr<QTextDocument> reportDocument(
    const QString &title, const QStringList &paragraphs, const TextTable &table)
{
    QString html;
    const QString club = data::clubHeading().name;
    if (!club.isEmpty())
        html += cell(QStringLiteral("h2"), club);
    html += cell(QStringLiteral("h1"), title);
    html += cell(QStringLiteral("p"), QDate::currentDate().toString(Qt::ISODate));
    for (const QString &paragraph : paragraphs)
        html += cell(QStringLiteral("p"), paragraph);
    // The captions sit in a thead so that Qt repeats them at the top of each page a long table
    // runs on to.
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
                           "<thead>")
        + row(QStringLiteral("th"), table.columns) + QStringLiteral("</thead>");
    for (const QStringList &texts : table.rows)
        html += row(QStringLiteral("td"), texts);
    html += QStringLiteral("</table>");
    auto document = std::make_unique<QTextDocument>();
    document->setHtml(html);
    return document;
}

void writeDueCsv(const QString &path, const DueFetch &fetch)
{
    const auto failed = [&path](const QString &reason) {
        return Error(QStringLiteral("The file \"%1\" could not be written: %2.")
                         .arg(QDir::toNativeSeparators(path), reason));
    };
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a throw
    // before that, from a read or a write, leaves an earlier file at this path as it was.
    QSaveFile file(path);
    // It holds members' names and money: for its owner only, as --export writes its files.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw failed(file.errorString());
    std::string out;
    appendRow(out, dueColumns());
    const auto flush = [&] {
        if (file.write(out.data(), qint64(out.size())) != qint64(out.size()))
            throw failed(file.errorString());
        out.clear();
    };
    forEachDueLine(fetch, [&](const data::DueLine &line) {
        appendRow(out, dueTexts(line));
        // The shift binds first, so the limit is 65536 bytes. It is tested after a whole row, so
        // the buffer may pass it by part of one row, and memory stays small however long the list
        // is.
        if (out.size() >= 1 << 16)
            flush();
    });
    // Writes what is left below the limit; for an empty list that is the caption row alone.
    flush();
    if (!file.commit())
        throw failed(file.errorString());
}

} // namespace torvane::shell
