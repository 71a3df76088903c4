#pragma once

#include "data/accounts.h"
#include "data/reports.h"
#include "shell/duelist.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QTextDocument;

namespace torvane::shell {

// The texts of the report pages, the same on the screen, on paper and in files.

// The line under the fees-due list.
QString countsText(const data::DueCounts &counts);

// A table's rows under its column captions.
struct TextTable
{
    QStringList columns;
    QList<QStringList> rows;
};

// Each month's fees by period with their sum, and a last row with the months' totals.
TextTable incomeTable(const data::Income &income);
QString incomeTotalText(const data::Income &income);
QString undatedText(const data::Income &income);

// New members per month.
TextTable membersTable(const data::Members &members);
QString membersText(const data::Members &members);
QString firstSaveUnknownText(const data::Members &members);

// The staff accounts: name, role, active or disabled, the last login in local time.
TextTable staffTable(const QList<data::Account> &accounts);

// A month as the pages name it.
QString monthText(const QDate &month);

// A page to print: a heading with the club's name (when the settings give one), the page's
// title and today's date, then paragraphs and a table whose captions repeat on every page.
std::unique_ptr<QTextDocument> reportDocument(
    const QString &title, const QStringList &paragraphs, const TextTable &table);

// Writes every line of the fees-due list into a CSV file at path (RFC 4180, UTF-8, CRLF),
// replacing it only once it is whole; throws torvane::Error when it cannot be written.
void writeDueCsv(const QString &path, const DueFetch &fetch);

} // namespace torvane::shell
