/*
 * Turns the command line's text values into a history filter and prints the matching changes as
 * text lines on stdout. historyCommand builds the filter first, then opens a session on the
 * program's database and formats and writes entries as the session hands them over, so no list of
 * them is built here. Bad values are thrown as Error inside runCommand, whose result becomes the
 * exit code.
 */
#include "upkeep/history.h"

#include "core/error.h"
#include "data/bulk.h"
#include "data/history.h"
#include "data/store.h"
#include "upkeep/command.h"

#include <QDate>
#include <QStringList>

#include <cstdio>

namespace torvane::upkeep {

namespace {

// A value in double quotes, with what would break the line escaped.
QString quotedValue(const std::optional<QString> &value)
{
    // The missing value stays unquoted, so it differs from an empty text (two quotes) and from a
    // text that really reads (none), which gets quotes.
    if (!value)
        return QStringLiteral("(none)");
    QString text = *value;
    // Backslashes must be doubled first: done later, this step would also double the ones added
    // for quotes, line ends and tabs, and a line end would come out as \\n instead of \n.
    text.replace(u'\\', QLatin1String("\\\\"))
        .replace(u'"', QLatin1String("\\\""))
        .replace(u'\n', QLatin1String("\\n"))
        .replace(u'\r', QLatin1String("\\r"))
        .replace(u'\t', QLatin1String("\\t"));
    return u'"' + text + u'"';
}

QString known(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("?") : text;
}

} // namespace

// Values are checked in the order table, id, since, and the first bad one throws. An empty value
// leaves its filter field as constructed.
data::HistoryFilter historyFilter(const QString &table, const QString &id, const QString &since)
{
    data::HistoryFilter filter;
    if (!table.isEmpty()) {
        const QStringList names = data::historyTables();
        if (!names.contains(table))
            throw Error(QStringLiteral("--table: \"%1\" is not one of Torvane's tables; choose "
                                       "one of %2.")
                            .arg(table, names.join(QStringLiteral(", "))));
        filter.table = table;
    }
    if (!id.isEmpty()) {
        bool ok = false;
        // The whole text must be a decimal number that fits 64 bits: "12a" or a number too large
        // clears ok.
        filter.row = id.toLongLong(&ok);
        if (!ok)
            throw Error(
                QStringLiteral("--id: \"%1\" is not a row's key; write a whole number.").arg(id));
    }
    if (!since.isEmpty()) {
        const QDate date = QDate::fromString(since, Qt::ISODate);
        // The length test matters because a date parser may accept a longer text and drop its
        // time. Exactly ten characters, as in 2024-05-01, mean midnight UTC; anything else is
        // parsed as date and time.
        QDateTime moment = date.isValid() && since.size() == 10
            ? QDateTime(date, QTime(0, 0), Qt::UTC)
            : QDateTime::fromString(since, Qt::ISODate);
        if (!moment.isValid())
            throw Error(QStringLiteral("--since: \"%1\" is not a date; write it like 2024-05-01 "
                                       "or 2024-05-01T14:30 (UTC).")
                            .arg(since));
        // A text without an offset is parsed as local time. Its clock reading is kept and
        // relabelled as UTC, not converted: 14:30 stays 14:30 whatever the computer's zone.
        if (moment.timeSpec() == Qt::LocalTime)
            moment = QDateTime(moment.date(), moment.time(), Qt::UTC);
        filter.since = moment;
    }
    return filter;
}

QString historyLine(const data::HistoryEntry &entry)
{
    // The slices rely on the layout of entry.at: in 2024-05-01T14:30:05, characters 0 to 9 are the
    // date and 11 to 18 the time.
    if (entry.action == data::historyBegun)
        return QStringLiteral("%1  the history was begun again on %2 at %3 UTC (%4@%5): it had "
                              "been removed, so changes made before are not all recorded")
            .arg(entry.at, entry.at.left(10), entry.at.mid(11, 8), known(entry.login),
                known(entry.desk));
    QStringList changes;
    for (const data::ColumnChange &change : entry.changes) {
        // An update shows both sides, even when one is missing. Other actions show one value, the
        // new one if present, else the old; a column with neither is left out.
        if (entry.action == QLatin1String("update"))
            changes << QStringLiteral("%1: %2 → %3")
                           .arg(change.column, quotedValue(change.before),
                               quotedValue(change.after));
        else if (const std::optional<QString> &value = change.after ? change.after : change.before)
            changes << QStringLiteral("%1: %2").arg(change.column, quotedValue(value));
    }
    if (changes.isEmpty())
        changes << QStringLiteral("(no visible change)");
    // One arg call fills the places together, so a recorded value that itself contains %2 is
    // printed as it is.
    return QStringLiteral("%1  %2@%3  %4 row %5  %6  %7")
        .arg(entry.at, known(entry.login), known(entry.desk), entry.table,
            QString::number(entry.row), entry.action, changes.join(QStringLiteral("; ")));
}

int historyCommand(const QString &table, const QString &id, const QString &since)
{
    return runCommand([&] {
        const data::HistoryFilter filter = historyFilter(table, id, since);
        data::BulkSession session(data::databaseLocation(), data::BulkSession::Missing::Refuse);
        session.forEachChange(filter, [](const data::HistoryEntry &entry) {
            std::fputs(historyLine(entry).toUtf8().constData(), stdout);
            std::fputc('\n', stdout);
        });
        return std::fflush(stdout) == 0 ? 0 : 1;
    });
}

} // namespace torvane::upkeep
