// What the reports read, kept ready in a file by its own triggers: each member ID's cover
// (member_cover) and the fees taken per month and period (fee_months). Every program that
// writes the member or fee rows keeps them exact, as the triggers are the file's own; a part
// found missing is made again from the rows.

#include "data/engine/backend.h"
#include "data/engine/sqlite/sqlite.h"
#include "data/tables.h"

namespace torvane::data {

namespace {

QString column(const QSqlDatabase &db, const TableLayout &table, int ordinal)
{
    return quoted(db, table.columns.at(ordinal).name);
}

struct Names
{
    explicit Names(const QSqlDatabase &db)
        : fees(quoted(db, feesTable().name))
        , member(quoted(db, memberTable().name))
        , memberId(column(db, feesTable(), fee::MemberId))
        , feeName(column(db, feesTable(), fee::MemberName))
        , amount(column(db, feesTable(), fee::Amount))
        , period(column(db, feesTable(), fee::Period))
        , paidOn(column(db, feesTable(), fee::PaidOn))
        , listedId(column(db, memberTable(), member::Id))
        , listedName(column(db, memberTable(), member::Name))
    { }

    QString fees, member, memberId, feeName, amount, period, paidOn, listedId, listedName;
};

// The end of a cover of months months that starts on start (an SQL date), as QDate::addMonths()
// counts: the same day of the month, or the month's last day when it has no such day.
QString plusMonths(const QString &start, const QString &months)
{
    return QStringLiteral(
        "min(date(%1, 'start of month', '+' || %2 || ' months', '+' || "
        "(CAST(strftime('%d', %1) AS INTEGER) - 1) || ' days'), date(%1, 'start of month', '+' "
        "|| (%2 + 1) || ' months', '-1 day'))")
        .arg(start, months);
}

// The cover of member ID x (an SQL expression): each dated Monthly or Yearly payment, in the
// order of its date and row, covers from the later of its date and the end of the cover before.
QString paidUntil(const Names &n, const QString &x)
{
    return QStringLiteral(
        "(WITH RECURSIVE p AS (SELECT %1 AS d, CASE %2 WHEN 'Monthly' THEN 1 ELSE 12 END AS m, "
        "row_number() OVER (ORDER BY %1, id) AS n FROM %3 WHERE %4 = %5 AND %1 IS NOT NULL AND "
        "%2 IN ('Monthly', 'Yearly')), c(n, e) AS (SELECT 0, NULL UNION ALL SELECT p.n, "
        "(SELECT %6 FROM (SELECT max(p.d, coalesce(c.e, p.d)) AS s)) FROM c JOIN p ON p.n = c.n "
        "+ 1) SELECT e FROM c ORDER BY n DESC LIMIT 1)")
        .arg(n.paidOn, n.period, n.fees, n.memberId, x,
            plusMonths(QStringLiteral("s"), QStringLiteral("p.m")));
}

// What member_cover holds of member ID x (an SQL expression), after x itself: how many member
// rows have it, the name, how many fee rows, the last payment's row and the cover's end.
QStringList coverColumns(const Names &n, const QString &x)
{
    return {QStringLiteral("(SELECT count(*) FROM %1 WHERE %2 = %3)").arg(n.member, n.listedId, x),
        QStringLiteral("coalesce((SELECT %1 FROM %2 WHERE %3 = %4 ORDER BY id DESC LIMIT 1), "
                       "(SELECT %5 FROM %6 WHERE %7 = %4 ORDER BY id DESC LIMIT 1))")
            .arg(n.listedName, n.member, n.listedId, x, n.feeName, n.fees, n.memberId),
        QStringLiteral("(SELECT count(*) FROM %1 WHERE %2 = %3)").arg(n.fees, n.memberId, x),
        QStringLiteral("(SELECT id FROM %1 WHERE %2 = %3 ORDER BY %4 IS NULL, %4 DESC, id DESC "
                       "LIMIT 1)")
            .arg(n.fees, n.memberId, x, n.paidOn),
        paidUntil(n, x)};
}

const QString coverInsert = QStringLiteral(
    "INSERT INTO member_cover (member_id, listed, name, fee_rows, last_fee, paid_until) ");

// member_cover's row for member ID x made again from the rows: none when no member or fee row
// has that ID. Worded as files have had it since the covers came, "NOT (0)" and all, so their
// triggers stay the same as a new file's.
QString recover(const Names &n, const QString &x)
{
    const QStringList columns = coverColumns(n, x);
    return QStringLiteral("DELETE FROM member_cover WHERE member_id = %1 AND NOT (0); %2SELECT * "
                          "FROM (SELECT %1 AS x, %3 AS l, %4 AS nm, %5 AS f, %6 AS lf, %7 AS pu "
                          "WHERE NOT (0)) WHERE x IS NOT NULL AND (l > 0 OR f > 0);")
        .arg(x, coverInsert, columns.at(0), columns.at(1), columns.at(2), columns.at(3),
            columns.at(4));
}

// Whether the new fee row is already its member's cover's last payment.
QString extended(const Names &n)
{
    return QStringLiteral(
        "EXISTS (SELECT 1 FROM member_cover WHERE member_id = new.%1 AND last_fee = new.id)")
        .arg(n.memberId);
}

// A new payment that comes last in the member's order, by date and then by row (every save
// from the fee screen), extends the kept cover where it is. One dated the same day as the
// latest but written with a smaller row key comes before it, so the cover is made again. Never
// twice: once the new row is the cover's last payment, the cover already counts it.
QString extend(const Names &n)
{
    return QStringLiteral(
        "UPDATE member_cover SET fee_rows = fee_rows + 1, last_fee = new.id, name = CASE WHEN "
        "listed = 0 THEN new.%1 ELSE name END, paid_until = CASE WHEN new.%2 IN ('Monthly', "
        "'Yearly') THEN (SELECT %3 FROM (SELECT max(new.%4, coalesce(paid_until, new.%4)) AS s, "
        "CASE new.%2 WHEN 'Monthly' THEN 1 ELSE 12 END AS m)) ELSE paid_until END WHERE "
        "member_id = new.%5 AND last_fee IS NOT new.id AND new.%4 IS NOT NULL AND NOT EXISTS "
        "(SELECT 1 FROM %6 AS f WHERE f.id = member_cover.last_fee AND (f.%4 > new.%4 OR (f.%4 "
        "= new.%4 AND f.id > new.id)));")
        .arg(n.feeName, n.period, plusMonths(QStringLiteral("s"), QStringLiteral("m")), n.paidOn,
            n.memberId, n.fees);
}

// fee_months's key of a fee row (old or new): its month ('' without a date) and period.
QString monthOf(const Names &n, const QString &row)
{
    return QStringLiteral("coalesce(substr(%1.%2, 1, 7) || '-01', '')").arg(row, n.paidOn);
}

QString periodOf(const Names &n, const QString &row)
{
    return QStringLiteral("CASE %1.%2 WHEN 'Monthly' THEN 'Monthly' WHEN 'Yearly' THEN 'Yearly' "
                          "ELSE '' END")
        .arg(row, n.period);
}

// A sum of whole numbers past their range comes out as a REAL, rounded: the change is refused
// before it reaches the month's total, which stays exact.
QString refusedPastTheRange(const Names &n, const QString &row, const QString &sum)
{
    return QStringLiteral("SELECT RAISE(ABORT, '%1') FROM fee_months WHERE month = %2 AND period "
                          "= %3 AND typeof(amount %4 coalesce(%5.%6, 0)) <> 'integer';")
        .arg(QString(feesPastTheRange).replace(u'\'', QLatin1String("''")), monthOf(n, row),
            periodOf(n, row), sum, row, n.amount);
}

QString countIn(const Names &n)
{
    return refusedPastTheRange(n, QStringLiteral("new"), QStringLiteral("+"))
        + QStringLiteral(
            " INSERT INTO fee_months (month, period, amount, payments) VALUES (%1, %2, "
            "coalesce(new.%3, 0), 1) ON CONFLICT (month, period) DO UPDATE SET amount = amount + "
            "excluded.amount, payments = payments + 1;")
              .arg(monthOf(n, QStringLiteral("new")), periodOf(n, QStringLiteral("new")), n.amount);
}

QString countOut(const Names &n)
{
    return refusedPastTheRange(n, QStringLiteral("old"), QStringLiteral("-"))
        + QStringLiteral(" UPDATE fee_months SET amount = amount - coalesce(old.%1, 0), "
                         "payments = payments - 1 WHERE month = %2 AND period = %3; DELETE FROM "
                         "fee_months WHERE payments = 0;")
              .arg(n.amount, monthOf(n, QStringLiteral("old")), periodOf(n, QStringLiteral("old")));
}

QString trigger(const QString &name, const QString &event, const QString &table,
    const QString &body, const QString &when = QStringLiteral("1"))
{
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 WHEN %4 BEGIN %5 END")
        .arg(name, event, table, when, body);
}

} // namespace

// A new fee row's: the extension made by the second runs first (SQLite runs the newer of two
// triggers first), so the remaking one finds the cover already counting the row and is
// skipped; in the other order the extension finds the remade cover counting it and does nothing.
QStringList paymentCoverTriggers(const QSqlDatabase &db)
{
    const Names n(db);
    return {trigger(QStringLiteral("fees_cover_remake"), QStringLiteral("INSERT"), n.fees,
                recover(n, QStringLiteral("new.") + n.memberId),
                QStringLiteral("new.%1 IS NOT NULL AND NOT %2").arg(n.memberId, extended(n))),
        trigger(QStringLiteral("fees_cover_extend"), QStringLiteral("INSERT"), n.fees,
            countIn(n) + u' ' + extend(n))};
}

const QStringList &coverTriggers()
{
    static const QStringList names {QStringLiteral("fees_cover_extend"),
        QStringLiteral("fees_cover_remake"), QStringLiteral("fees_cover_update"),
        QStringLiteral("fees_cover_delete"), QStringLiteral("member_cover_insert"),
        QStringLiteral("member_cover_update"), QStringLiteral("member_cover_delete")};
    return names;
}

QStringList coverStatements(const QSqlDatabase &db)
{
    const Names n(db);
    const QString newId = QStringLiteral("new.") + n.memberId;
    const QString oldId = QStringLiteral("old.") + n.memberId;
    const QString newListed = QStringLiteral("new.") + n.listedId;
    const QString oldListed = QStringLiteral("old.") + n.listedId;
    const QStringList statements {
        QStringLiteral("CREATE TABLE IF NOT EXISTS member_cover (member_id INTEGER PRIMARY KEY, "
                       "listed INTEGER NOT NULL, name TEXT, fee_rows INTEGER NOT NULL, last_fee "
                       "INTEGER, paid_until TEXT) STRICT"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS member_cover_until ON member_cover "
                       "(paid_until, member_id) WHERE paid_until IS NOT NULL"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS member_cover_unknown ON member_cover "
                       "(member_id) WHERE paid_until IS NULL AND fee_rows > 0"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS member_cover_never ON member_cover "
                       "(member_id) WHERE fee_rows = 0"),
        // Costs a payment nothing: an update leaves alone the indexes of columns it keeps.
        QStringLiteral("CREATE INDEX IF NOT EXISTS member_cover_unlisted ON member_cover "
                       "(member_id) WHERE listed = 0"),
        // Exact hundredths: a change whose month's total would pass the range of whole numbers
        // is refused by the triggers below, never rounded.
        QStringLiteral("CREATE TABLE IF NOT EXISTS fee_months (month TEXT NOT NULL, period TEXT "
                       "NOT NULL, amount INTEGER NOT NULL, payments INTEGER NOT NULL, PRIMARY "
                       "KEY (month, period)) STRICT"),
        trigger(QStringLiteral("fees_cover_update"), QStringLiteral("UPDATE"), n.fees,
            countOut(n) + u' ' + countIn(n) + u' ' + recover(n, oldId) + u' ' + recover(n, newId)),
        trigger(QStringLiteral("fees_cover_delete"), QStringLiteral("DELETE"), n.fees,
            countOut(n) + u' ' + recover(n, oldId)),
        trigger(QStringLiteral("member_cover_insert"), QStringLiteral("INSERT"), n.member,
            recover(n, newListed)),
        trigger(QStringLiteral("member_cover_update"), QStringLiteral("UPDATE"), n.member,
            recover(n, oldListed) + u' ' + recover(n, newListed)),
        trigger(QStringLiteral("member_cover_delete"), QStringLiteral("DELETE"), n.member,
            recover(n, oldListed)),
    };
    return statements + paymentCoverTriggers(db);
}

// The covers of the member IDs ids (a select of one column x, no null among them) made from
// the rows, into a member_cover that has none of them.
QString coversOf(const Names &n, const QString &ids)
{
    return coverInsert
        + QStringLiteral("SELECT x, %1 FROM (%2) AS ids")
              .arg(coverColumns(n, QStringLiteral("ids.x")).join(QStringLiteral(", ")), ids);
}

CoverFill coverFill(const QSqlDatabase &db)
{
    const Names n(db);
    const auto ids = [&](const QString &where) {
        return QStringLiteral(
            "SELECT %1 AS x FROM %2 WHERE %1 %5 UNION SELECT %3 FROM %4 WHERE %3 %5")
            .arg(n.listedId, n.member, n.memberId, n.fees, where);
    };
    // sum() refuses a sum past the range of whole numbers rather than rounding it.
    return {{QStringLiteral("DELETE FROM member_cover"), QStringLiteral("DELETE FROM fee_months"),
                QStringLiteral("INSERT INTO fee_months (month, period, amount, payments) SELECT "
                               "%1, %2, coalesce(sum(%3), 0), count(*) FROM %4 AS f GROUP BY 1, 2")
                    .arg(monthOf(n, QStringLiteral("f")), periodOf(n, QStringLiteral("f")),
                        n.amount, n.fees)},
        QStringLiteral("SELECT count(*) FROM (%1)").arg(ids(QStringLiteral("IS NOT NULL"))),
        // Two index scans merged, each read from the slice's start on.
        ids(QStringLiteral(">= ?")) + QStringLiteral(" ORDER BY 1 LIMIT 1 OFFSET ?"),
        coversOf(n, ids(QStringLiteral("BETWEEN ? AND ?")))};
}

QStringList sameDayCoverRemakes(const QSqlDatabase &db)
{
    const Names n(db);
    // Read in the table's order and sorted apart: through the index by member ID each row's
    // date is a page read of its own.
    return {QStringLiteral("CREATE TEMP TABLE cover_remade AS SELECT DISTINCT x FROM (SELECT %1 "
                           "AS x FROM %2 NOT INDEXED WHERE %1 IS NOT NULL AND %3 IS NOT NULL "
                           "GROUP BY %1, %3 HAVING count(*) > 1)")
                .arg(n.memberId, n.fees, n.paidOn),
        QStringLiteral("DELETE FROM member_cover WHERE member_id IN (SELECT x FROM cover_remade)"),
        coversOf(n, QStringLiteral("SELECT x FROM cover_remade")),
        QStringLiteral("DROP TABLE cover_remade")};
}

// The due soon and the overdue are read one by one in the index by day paid until, the others in
// small partial indexes and the table's own count; the paid up are what is left of the dated.
QString coverCounts()
{
    return QStringLiteral(
        "SELECT total - unlisted, total - unknown - never - soon - overdue, soon, overdue, "
        "unknown, never, unlisted FROM (SELECT (SELECT count(*) FROM member_cover) AS total, "
        "(SELECT count(*) FROM member_cover WHERE paid_until >= ? AND paid_until < ?) AS soon, "
        "(SELECT count(*) FROM member_cover WHERE paid_until < ?) AS overdue, (SELECT count(*) "
        "FROM member_cover WHERE paid_until IS NULL AND fee_rows > 0) AS unknown, (SELECT "
        "count(*) FROM member_cover WHERE fee_rows = 0) AS never, (SELECT count(*) FROM "
        "member_cover WHERE listed = 0) AS unlisted)");
}

} // namespace torvane::data
