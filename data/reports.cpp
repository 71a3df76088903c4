/*
 * Builds the club's reports from tables the database keeps ready: member_cover, the monthly totals
 * and the history of saves. Every public method takes its day from the database, not from this
 * program's clock, and the reports derive their limits and months from it. All queries go through
 * Private::select(), which binds arguments by position and hands each row to a lambda, so the
 * column order in the SQL and the value() indexes must change together. The fees-due list is read
 * in pages: the caller gives back the last line it got, and dueLines() goes on from there.
 */
#include "data/reports.h"

#include "data/engine/connection.h"
#include "data/tables.h"

#include <QSqlQuery>
#include <QStringList>

namespace torvane::data {

namespace {

const QString readFailure = QStringLiteral("The reports could not be read: %1.");

QString iso(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

// Gives none both for NULL and for a value that does not convert to a valid date, so a line with
// such a value is treated as having no date.
std::optional<QDate> dateOf(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    const QDate date = value.toDate();
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

} // namespace

// Holds the one connection that all the reports of a Reports object share, with the helpers that
// build and run their SQL.
struct Reports::Private
{
    explicit Private(const Location &location)
        : connection(location)
    { }

    QString q(const QString &identifier) const { return quoted(connection.db(), identifier); }

    QString feeColumn(int ordinal) const { return q(feesTable().columns.at(ordinal).name); }

    // Runs sql with arguments and calls each for every row read.
    template<class Each>
    void select(const QString &sql, const QVariantList &arguments, Each each)
    {
        connection.read([&] {
            QSqlQuery &query = connection.statement(sql);
            for (int i = 0; i < arguments.size(); ++i)
                query.bindValue(i, arguments.at(i));
            connection.exec(query, readFailure);
            while (connection.next(query, readFailure))
                each(query);
            // Tells the driver that no more rows will be fetched, which frees the cursor or locks
            // of the finished read while the prepared statement stays usable.
            query.finish();
        });
    }

    QDate today()
    {
        // Stays an invalid date when the query gives no row.
        QDate day;
        select(QStringLiteral("SELECT %1").arg(connection.backend().today()), {},
            [&](const QSqlQuery &query) { day = query.value(0).toDate(); });
        return day;
    }

    // One part of the fees-due list: lines with a cover ending before limit, lines whose dates
    // are unknown, or lines of members who never paid.
    QList<DueLine> part(Standing standing, const QDate &today, const QDate &limit,
        const std::optional<DueLine> &after, int count)
    {
        const QString fees = q(feesTable().name);
        QString where;
        QVariantList arguments;
        switch (standing) {
        case Standing::Overdue:
        case Standing::DueSoon:
        // The three dated standings share one condition, because the rows are told apart by date
        // only after reading. The limit itself is excluded: with today 10 March and 7 days, a
        // cover ending 16 March is listed and one ending 17 March is not.
        case Standing::PaidUp:
            where = QStringLiteral("c.paid_until < ?");
            arguments << iso(limit);
            // A row value, so the index on (paid_until, member_id) starts at the line after;
            // SQLite reads the same condition spelled with OR in two ranges and sorts them all.
            if (after && after->paidUntil) {
                where += QStringLiteral(" AND (c.paid_until, c.member_id) > (?, ?)");
                // These two follow the limit in arguments because their placeholders follow its
                // own in the text.
                arguments << iso(*after->paidUntil) << after->memberId;
            }
            break;
        case Standing::DateUnknown:
            where = QStringLiteral("c.paid_until IS NULL AND c.fee_rows > 0");
            break;
        case Standing::NeverPaid:
            where = QStringLiteral("c.fee_rows = 0");
            break;
        }
        // The comparison relies on the order of Standing: the dated values come before
        // DateUnknown, and NeverPaid after it. Both undated parts sort by member ID alone, so that
        // ID is enough to go on from.
        if (after && standing >= Standing::DateUnknown) {
            where += QStringLiteral(" AND c.member_id > ?");
            arguments << after->memberId;
        }
        const QString order = standing < Standing::DateUnknown
            ? QStringLiteral("c.paid_until, c.member_id")
            : QStringLiteral("c.member_id");
        // The left join keeps members without a last fee row; their payment columns come back
        // NULL. The arguments are filled in by one call of arg(), so a "%" inside a quoted name is
        // not taken for another placeholder.
        const QString sql
            = QStringLiteral("SELECT c.member_id, c.listed, c.name, c.paid_until, f.%1, f.%2, "
                             "f.%3, c.fee_rows FROM member_cover AS c LEFT JOIN %4 AS f ON f.id = "
                             "c.last_fee WHERE %5 ORDER BY %6 LIMIT %7")
                  .arg(feeColumn(fee::PaidOn), feeColumn(fee::Amount), feeColumn(fee::Period), fees,
                      where, order, QString::number(count));
        const Column &amount = feesTable().columns.at(fee::Amount);
        QList<DueLine> lines;
        select(sql, arguments, [&](const QSqlQuery &query) {
            DueLine line;
            line.memberId = query.value(0).toLongLong();
            line.onMemberList = query.value(1).toLongLong() > 0;
            line.name = query.value(2).toString();
            line.paidUntil = dateOf(query.value(3));
            line.lastPaidOn = dateOf(query.value(4));
            const QVariant stored = connection.backend().loaded(amount, query.value(5));
            if (!stored.isNull())
                line.lastAmount = Money(stored.toLongLong());
            line.lastPeriod = query.value(6).toString();
            const bool paid = query.value(7).toLongLong() > 0;
            if (line.paidUntil) {
                // Counted from the end of the cover to today: an end on 1 March gives 3 on 4
                // March, and an end on 6 March gives -2. An end today gives 0 and is still
                // DueSoon, as only an earlier date is overdue. PaidUp is not set here, since the
                // condition stops at the limit.
                line.daysOverdue = line.paidUntil->daysTo(today);
                line.standing = *line.paidUntil < today ? Standing::Overdue : Standing::DueSoon;
            } else {
                line.standing = paid ? Standing::DateUnknown : Standing::NeverPaid;
            }
            lines << line;
        });
        return lines;
    }

    Connection connection;
};

Reports::Reports(const Location &location)
    : d(std::make_unique<Private>(location))
{ }

// Defined here, where Private is complete, as the unique_ptr needs its full type to delete it.
Reports::~Reports() = default;

QDate Reports::today()
{
    return d->today();
}

DueCounts Reports::dueCounts(int days)
{
    const QDate today = d->today();
    const QString now = iso(today);
    const QString limit = iso(today.addDays(days));
    DueCounts counts;
    // The three arguments fill the placeholders of coverCounts() in order; the subquery added here
    // has none. That subquery is read as column 7, so coverCounts() must give exactly seven
    // columns before it.
    d->select(
        QStringLiteral("SELECT c.*, (SELECT count(*) FROM %1 WHERE %2 IS NULL) FROM (%3) AS c")
            .arg(d->q(feesTable().name), d->feeColumn(fee::MemberId),
                d->connection.backend().coverCounts()),
        {now, limit, now}, [&](const QSqlQuery &query) {
            counts.members = query.value(0).toLongLong();
            counts.paidUp = query.value(1).toLongLong();
            counts.dueSoon = query.value(2).toLongLong();
            counts.overdue = query.value(3).toLongLong();
            counts.dateUnknown = query.value(4).toLongLong();
            counts.neverPaid = query.value(5).toLongLong();
            counts.notOnMemberList = query.value(6).toLongLong();
            counts.withoutMemberId = query.value(7).toLongLong();
        });
    return counts;
}

QList<DueLine> Reports::dueLines(int days, const std::optional<DueLine> &after, int count)
{
    const QDate today = d->today();
    const QDate limit = today.addDays(days);
    QList<DueLine> lines;
    // The parts in their order; a line already handed out says which part goes on.
    const auto partOf = [](Standing standing) {
        return standing == Standing::NeverPaid ? 2 : standing == Standing::DateUnknown ? 1 : 0;
    };
    std::optional<DueLine> from = after;
    for (const Standing part : {Standing::Overdue, Standing::DateUnknown, Standing::NeverPaid}) {
        // Parts before that of the given line were handed out on earlier pages. After a
        // DateUnknown line (1), Overdue (0) is skipped and DateUnknown goes on after that member
        // ID.
        if (from && partOf(from->standing) > partOf(part))
            continue;
        if (lines.size() >= count)
            break;
        // Each part gets only the room left: with count 50 and 30 dated lines, the next part may
        // add 20.
        lines << d->part(part, today, limit, from, int(count - lines.size()));
        // The line to go on from belongs to one part only. Kept for the next one, ID 40 of the
        // unknown dates would hide a never-paid member with ID 7.
        from.reset();
    }
    return lines;
}

Income Reports::income(int months)
{
    const QDate first = d->today();
    const QDate thisMonth(first.year(), first.month(), 1);
    // The current month counts as one of the months: 12 months in March 2024 start at 1 April
    // 2023.
    const QDate start = thisMonth.addMonths(1 - months);
    Income income;
    for (QDate month = start; month <= thisMonth; month = month.addMonths(1))
        income.months.append({month, Money(), Money(), Money(), 0});
    const Column &amount = feesTable().columns.at(fee::Amount);
    // Leaves the sum as it was when the addition gives none, and marks the whole report instead.
    const auto add = [&](Money &to, const Money &more) {
        const std::optional<Money> sum = to.plus(more);
        if (sum)
            to = *sum;
        else
            income.beyondRange = true;
    };
    d->select(d->connection.backend().incomeMonths(), {iso(start)}, [&](const QSqlQuery &query) {
        const QString key = query.value(0).toString();
        const qint64 payments = query.value(3).toLongLong();
        // Payments without a date are only counted; their amounts enter neither a month nor the
        // total.
        if (key.isEmpty()) {
            income.withoutDate += payments;
            return;
        }
        const QDate month = QDate::fromString(key, Qt::ISODate);
        // The distance in months from start is the index into the list, which has no gaps. With
        // start April 2023, February 2024 gives 1 * 12 + 2 - 4 = 10.
        const qsizetype i = start.isValid() && month.isValid()
            ? (month.year() - start.year()) * 12 + month.month() - start.month()
            : -1;
        if (i < 0 || i >= income.months.size())
            return; // a month still to come, on a clock set back
        MonthIncome &into = income.months[i];
        // A file refuses a total past the whole numbers (earlier ones kept a REAL); a server's
        // past an amount is none.
        const QVariant stored = query.value(2).typeId() == QMetaType::Double
            ? QVariant()
            : d->connection.backend().loaded(amount, query.value(2));
        // Such a sum goes on as zero, so its payments are still counted while the flag tells that
        // the amounts are not whole.
        if (stored.isNull())
            income.beyondRange = true;
        const Money sum(stored.toLongLong());
        const QString period = query.value(1).toString();
        // The match is exact, so a period in other spelling or an empty one lands in other.
        add(period == QLatin1String("Monthly")      ? into.monthly
                : period == QLatin1String("Yearly") ? into.yearly
                                                    : into.other,
            sum);
        into.payments += payments;
        add(income.total, sum);
    });
    // Counts over the whole fee table, not just the months of the report.
    d->select(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NULL")
                  .arg(d->q(feesTable().name), d->feeColumn(fee::MemberId)),
        {}, [&](const QSqlQuery &query) { income.withoutMemberId = query.value(0).toLongLong(); });
    return income;
}

Members Reports::members(int months)
{
    const Backend &backend = d->connection.backend();
    const QDate today = d->today();
    const QDate thisMonth(today.year(), today.month(), 1);
    const QDate start = thisMonth.addMonths(1 - months);
    Members members;
    for (QDate month = start; month <= thisMonth; month = month.addMonths(1))
        members.newPerMonth.append({month, 0});
    const QString id
        = backend.valueIn(QStringLiteral("new_values"), memberTable().columns.at(member::Id).name);
    // Each member ID's first save, as the history recorded its inserts.
    const QString firstSaves
        = QStringLiteral("SELECT %1 AS member_id, min(at) AS at FROM %2 "
                         "WHERE table_name = %3 AND action = 'insert' "
                         "GROUP BY 1")
              .arg(id, d->q(historyTable), QStringLiteral("'%1'").arg(memberTable().name));
    // The earliest insert is found before the months are filtered, so an ID saved again later
    // stays in its first month. The member list is not consulted, so IDs since removed from it
    // count too. Cutting the day to seven characters turns 2024-03-15 into 2024-03.
    d->select(QStringLiteral("SELECT substr(%1, 1, 7), count(*) FROM (%2) AS s WHERE %1 >= ? "
                             "GROUP BY 1")
                  .arg(backend.dayOf(QStringLiteral("s.at")), firstSaves),
        {iso(start)}, [&](const QSqlQuery &query) {
            const QDate month
                = QDate::fromString(query.value(0).toString() + QStringLiteral("-01"), Qt::ISODate);
            // A month outside the list matches no entry and is dropped; months without a row keep
            // their zero.
            for (auto &[first, count] : members.newPerMonth) {
                if (first == month)
                    count = query.value(1).toLongLong();
            }
        });
    // The second count skips NULL, so it covers only listed members whose first save was found:
    // 120 listed and 90 found leave 30 unknown. The saves hold one row for each ID, so the join
    // does not count a member twice.
    d->select(QStringLiteral("SELECT count(*), count(s.member_id) FROM member_cover AS c LEFT "
                             "JOIN (%1) AS s ON s.member_id = CAST(c.member_id AS TEXT) WHERE "
                             "c.listed > 0")
                  .arg(firstSaves),
        {}, [&](const QSqlQuery &query) {
            members.members = query.value(0).toLongLong();
            members.firstSavedUnknown = members.members - query.value(1).toLongLong();
        });
    return members;
}

} // namespace torvane::data
