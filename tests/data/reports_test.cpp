#include "data/cursor.h"
#include "data/reports.h"
#include "data/tables.h"
#include "tests/data/rawdb.h"
#include "tests/support/testsupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <libpq-fe.h>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
namespace data = torvane::data;
using torvane::testing::countsLine;
using torvane::testing::errorFrom;
using torvane::testing::PgCluster;
using torvane::testing::RawDb;

namespace {

// A payment as a test writes it: its day ("" for none), period, and row key (0: the
// database's own).
struct Payment
{
    QString day;
    QString period;
    qint64 id = 0;
};

// What member_cover and fee_months must hold, worked out here from the rows with QDate's own
// month arithmetic: the cover of every member ID, and the fees per month and period.
struct Expected
{
    QStringList covers;
    QStringList months;
};

Expected expectedFrom(const QStringList &members, const QStringList &fees)
{
    struct Member
    {
        qint64 rows = 0;
        qint64 lastRow = -1;
        QString name;
    };
    struct Fee
    {
        qint64 id;
        QString name;
        std::optional<qint64> amount;
        QString period;
        QDate day;
    };
    std::map<qint64, Member> listed;
    for (const QString &row : members) { // id|member id|name
        const QStringList v = row.split(u'|');
        if (v.at(1).isEmpty())
            continue;
        Member &member = listed[v.at(1).toLongLong()];
        ++member.rows;
        if (v.at(0).toLongLong() > member.lastRow) {
            member.lastRow = v.at(0).toLongLong();
            member.name = v.at(2);
        }
    }
    std::map<qint64, QList<Fee>> paid;
    std::map<std::pair<QString, QString>, std::pair<qint64, qint64>> months;
    for (const QString &row : fees) { // id|member id|name|hundredths|period|day
        const QStringList v = row.split(u'|');
        Fee fee {v.at(0).toLongLong(), v.at(2),
            v.at(3).isEmpty() ? std::nullopt : std::optional<qint64>(v.at(3).toLongLong()), v.at(4),
            QDate::fromString(v.at(5), Qt::ISODate)};
        const QString period
            = fee.period == u"Monthly"_s || fee.period == u"Yearly"_s ? fee.period : QString();
        const QString month = fee.day.isValid() ? fee.day.toString(u"yyyy-MM-01"_s) : QString();
        auto &[amount, payments] = months[{month, period}];
        amount += fee.amount.value_or(0);
        ++payments;
        if (!v.at(1).isEmpty())
            paid[v.at(1).toLongLong()] << fee;
    }
    std::map<qint64, bool> ids;
    for (const auto &[id, member] : listed)
        ids[id] = true;
    for (const auto &[id, rows] : paid)
        ids[id] = true;
    Expected expected;
    for (const auto &[id, unused] : ids) {
        const Member member = listed.count(id) ? listed.at(id) : Member();
        QList<Fee> rows = paid.count(id) ? paid.at(id) : QList<Fee>();
        std::sort(rows.begin(), rows.end(), [](const Fee &a, const Fee &b) { return a.id < b.id; });
        QString name = member.name;
        if (member.rows == 0 && !rows.isEmpty())
            name = rows.last().name;
        // The last payment: the latest by day, then by row; one without a day only when none has.
        std::optional<Fee> last;
        for (const Fee &fee : rows) {
            if (!last || (fee.day.isValid() && !last->day.isValid())
                || (fee.day.isValid() == last->day.isValid() && fee.day >= last->day))
                last = fee;
        }
        QList<Fee> dated;
        for (const Fee &fee : rows) {
            if (fee.day.isValid() && (fee.period == u"Monthly"_s || fee.period == u"Yearly"_s))
                dated << fee;
        }
        std::stable_sort(
            dated.begin(), dated.end(), [](const Fee &a, const Fee &b) { return a.day < b.day; });
        QDate end;
        for (const Fee &fee : dated) {
            const QDate start = end.isValid() && end > fee.day ? end : fee.day;
            end = fee.period == u"Monthly"_s ? start.addMonths(1) : start.addYears(1);
        }
        expected.covers << u"%1|%2|%3|%4|%5|%6"_s.arg(id)
                               .arg(member.rows)
                               .arg(name)
                               .arg(rows.size())
                               .arg(last ? QString::number(last->id) : QString())
                               .arg(end.isValid() ? end.toString(Qt::ISODate) : QString());
    }
    for (const auto &[key, sums] : months)
        expected.months
            << u"%1|%2|%3|%4"_s.arg(key.first, key.second).arg(sums.first).arg(sums.second);
    return expected;
}

// The fees-due counts of the covers worked out by expectedFrom(), on today with the horizon
// ending before limit.
data::DueCounts countsFrom(
    const QStringList &covers, qint64 withoutId, const QDate &today, const QDate &limit)
{
    data::DueCounts counts;
    counts.withoutMemberId = withoutId;
    for (const QString &row : covers) { // member id|listed|name|fee rows|last fee|paid until
        const QStringList v = row.split(u'|');
        ++(v.at(1).toLongLong() > 0 ? counts.members : counts.notOnMemberList);
        const QDate until = QDate::fromString(v.at(5), Qt::ISODate);
        if (!until.isValid())
            ++(v.at(3).toLongLong() > 0 ? counts.dateUnknown : counts.neverPaid);
        else
            ++(until < today ? counts.overdue : until < limit ? counts.dueSoon : counts.paidUp);
    }
    return counts;
}

} // namespace

/// The covers and monthly totals the reports read, kept by the database's own triggers, and
/// the reports read from them, on a file; ServerReportsTest does the same on a server.
class ReportsTest : public QObject
{
    Q_OBJECT

public:
    explicit ReportsTest(bool server = false)
        : m_server(server)
    { }

protected:
    const bool m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

    // Opens the database as a desk does, so its tables and triggers are made.
    void open() const { data::TableCursor(m_path, data::feesTable()); }

    QString amount(qint64 hundredths) const
    {
        return m_server ? QString::number(hundredths / 100.0, 'f', 2) : QString::number(hundredths);
    }

    // A fee row as another program writes it, with a payment day of its own ("" for none).
    void pay(const RawDb &raw, const QString &memberId, const Payment &payment,
        qint64 hundredths = 1000, const QString &name = u"Payer"_s) const
    {
        QVERIFY(raw.exec(u"INSERT INTO fees (%6\"Member ID\", \"Member Name\", \"Fees\", "
                         "\"Substription\", \"Paid On\") VALUES (%7%1, '%2', %3, %4, %5)"_s.arg(
                             memberId.isEmpty() ? u"NULL"_s : memberId, name, amount(hundredths),
                             payment.period.isNull() ? u"NULL"_s : u"'%1'"_s.arg(payment.period),
                             payment.day.isEmpty() ? u"NULL"_s : u"'%1'"_s.arg(payment.day),
                             payment.id ? u"id, "_s : QString(),
                             payment.id ? u"%1, "_s.arg(payment.id) : QString())));
    }

    void addMember(const RawDb &raw, qint64 id, const QString &name) const
    {
        QVERIFY(raw.exec(
            u"INSERT INTO member (\"Member ID\", \"Member Name\") VALUES (%1, '%2')"_s.arg(id).arg(
                name)));
    }

    // Compares what the triggers kept with what the rows say.
    void checkKept(const RawDb &raw) const
    {
        const QString hundredths = m_server ? u"CAST(\"Fees\" * 100 AS BIGINT)"_s : u"\"Fees\""_s;
        const Expected expected = expectedFrom(
            raw.rows(u"SELECT id, coalesce(CAST(\"Member ID\" AS TEXT), ''), \"Member Name\" "
                     "FROM member ORDER BY id"_s),
            raw.rows(
                u"SELECT id, coalesce(CAST(\"Member ID\" AS TEXT), ''), \"Member Name\", "
                "coalesce(CAST(%1 AS TEXT), ''), coalesce(\"Substription\", ''), "
                "coalesce(CAST(\"Paid On\" AS TEXT), '') FROM fees ORDER BY id"_s.arg(hundredths)));
        QCOMPARE(raw.rows(u"SELECT member_id, listed, coalesce(name, ''), fee_rows, "
                          "coalesce(CAST(last_fee AS TEXT), ''), coalesce(CAST(paid_until AS "
                          "TEXT), '') FROM member_cover ORDER BY member_id"_s),
            expected.covers);
        const QString sum = m_server ? u"CAST(amount * 100 AS BIGINT)"_s : u"amount"_s;
        QCOMPARE(raw.rows(u"SELECT month, period, %1, payments FROM fee_months ORDER BY month, "
                          "period"_s.arg(sum)),
            expected.months);
        if (m_server)
            QCOMPARE(raw.rows(u"SELECT kind, day, members, unlisted FROM cover_days WHERE members "
                              "<> 0 OR unlisted <> 0 ORDER BY kind, day"_s),
                raw.rows(u"SELECT CASE WHEN paid_until IS NOT NULL THEN 0 WHEN fee_rows > 0 THEN "
                         "1 ELSE 2 END, coalesce(CAST(paid_until AS TEXT), '') AS d, count(*), "
                         "sum(CASE WHEN listed = 0 THEN 1 ELSE 0 END) FROM member_cover GROUP BY "
                         "1, 2 ORDER BY 1, 2"_s));
        const qint64 withoutId
            = raw.value(u"SELECT count(*) FROM fees WHERE \"Member ID\" IS NULL"_s).toLongLong();
        data::Reports reports(m_path);
        const QDate today = reports.today();
        for (const int days : {0, 7, 400})
            QCOMPARE(countsLine(reports.dueCounts(days)),
                countsLine(countsFrom(expected.covers, withoutId, today, today.addDays(days))));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_server ? PgCluster::instance().uri(PgCluster::instance().newDatabase())
                          : m_dir->filePath(QStringLiteral("database1.sqlite"));
    }

    void coverFollowsTheRules_data()
    {
        QTest::addColumn<QList<Payment>>("payments");
        QTest::addColumn<QString>("paidUntil");
        const auto m = [](const char *day) {
            return Payment {QString::fromLatin1(day), u"Monthly"_s};
        };
        const auto y = [](const char *day) {
            return Payment {QString::fromLatin1(day), u"Yearly"_s};
        };
        QTest::newRow("one month") << QList {m("2024-01-15")} << u"2024-02-15"_s;
        QTest::newRow("paid early extends")
            << QList {m("2024-01-15"), m("2024-02-01")} << u"2024-03-15"_s;
        QTest::newRow("paid late starts again")
            << QList {m("2024-01-15"), m("2024-03-01")} << u"2024-04-01"_s;
        QTest::newRow("month end to leap February") << QList {m("2024-01-31")} << u"2024-02-29"_s;
        QTest::newRow("month end, twice")
            << QList {m("2024-01-31"), m("2024-01-31")} << u"2024-03-29"_s;
        QTest::newRow("month end, common year")
            << QList {m("2023-01-31"), m("2023-02-10")} << u"2023-03-28"_s;
        QTest::newRow("leap day, a year") << QList {y("2024-02-29")} << u"2025-02-28"_s;
        QTest::newRow("yearly after monthly")
            << QList {m("2024-01-10"), y("2024-01-20")} << u"2025-02-10"_s;
        QTest::newRow("same day, row order")
            << QList {m("2024-01-31"), y("2024-01-31")} << u"2025-02-28"_s;
        QTest::newRow("written out of order")
            << QList {m("2024-03-01"), m("2024-01-15")} << u"2024-04-01"_s;
        // Two desks paying at once, or another program's own keys: the smaller key comes first.
        QTest::newRow("same day, the later row written first") << QList {
            Payment {u"2024-02-29"_s, u"Yearly"_s, 5000},
            Payment {u"2024-02-29"_s, u"Monthly"_s, 4000}} << u"2025-03-29"_s;
        QTest::newRow("date unknown") << QList {Payment {{}, u"Monthly"_s}} << QString();
        QTest::newRow("date unknown beside a dated one")
            << QList {Payment {{}, u"Yearly"_s}, m("2024-05-01")} << u"2024-06-01"_s;
        QTest::newRow("another period")
            << QList {Payment {u"2024-05-01"_s, u"Weekly"_s}} << QString();
    }

    void coverFollowsTheRules()
    {
        QFETCH(QList<Payment>, payments);
        QFETCH(QString, paidUntil);
        open();
        const RawDb raw(m_path);
        addMember(raw, 7, u"Asha"_s);
        for (const Payment &payment : payments)
            pay(raw, u"7"_s, payment);
        QCOMPARE(raw.value(u"SELECT coalesce(CAST(paid_until AS TEXT), '') FROM member_cover "
                           "WHERE member_id = 7"_s),
            paidUntil);
        checkKept(raw);
    }

    // A database of the layout before the rule: a cover kept with the same day's smaller key as
    // its last payment is made again when it is opened.
    void sameDayCoverMadeAgainOnUpgrade()
    {
        open();
        const RawDb raw(m_path);
        addMember(raw, 7, u"Asha"_s);
        pay(raw, u"7"_s, {u"2024-02-29"_s, u"Yearly"_s, 5000});
        pay(raw, u"7"_s, {u"2024-02-29"_s, u"Monthly"_s, 4000});
        // As the extension kept it then.
        QVERIFY(raw.exec(u"UPDATE member_cover SET last_fee = 4000, paid_until = '2025-03-28' "
                         "WHERE member_id = 7"_s));
        QVERIFY(raw.exec(
            m_server ? u"UPDATE torvane_layout SET number = 8"_s : u"PRAGMA user_version = 10"_s));
        open();
        QCOMPARE(raw.value(u"SELECT last_fee || ' ' || paid_until FROM member_cover WHERE "
                           "member_id = 7"_s),
            u"5000 2025-03-29"_s);
        checkKept(raw);
    }

    // Random inserts, edits and deletes of fee and member rows, as any program may make them:
    // what the triggers keep is what the rows say, worked out afresh.
    void keptExactThroughRandomChanges()
    {
        open();
        const RawDb raw(m_path);
        const quint32 seed = qEnvironmentVariableIsSet("TORVANE_SEED")
            ? quint32(qEnvironmentVariableIntValue("TORVANE_SEED"))
            : QRandomGenerator::global()->generate();
        qInfo("TORVANE_SEED=%u", seed);
        QRandomGenerator random(seed);
        const QStringList periods {u"Monthly"_s, u"Yearly"_s, u"Weekly"_s, QString()};
        const auto someId = [&] {
            const int id = int(random.bounded(14));
            return id == 0 ? QString() : QString::number(id); // 11 to 13: no member has them
        };
        const auto someDay = [&] {
            return random.bounded(6) == 0
                ? QString()
                : QDate::currentDate().addDays(random.bounded(900) - 600).toString(Qt::ISODate);
        };
        for (int step = 1; step <= 240; ++step) {
            const quint32 what = random.bounded(10);
            if (what < 4) {
                pay(raw, someId(), {someDay(), periods.at(int(random.bounded(4)))},
                    qint64(random.bounded(20000)) - 2000, u"Payer %1"_s.arg(step));
            } else if (what < 6) {
                const QString id = raw.value(u"SELECT id FROM fees ORDER BY random() LIMIT 1"_s);
                const QString day = someDay();
                const QString member = someId();
                if (!id.isEmpty())
                    QVERIFY(raw.exec(
                        u"UPDATE fees SET \"Member ID\" = %1, \"Paid On\" = %2, "
                        "\"Substription\" = '%3', \"Fees\" = %4 WHERE id = %5"_s.arg(
                            member.isEmpty() ? u"NULL"_s : member,
                            day.isEmpty() ? u"NULL"_s : u"'%1'"_s.arg(day),
                            periods.at(int(random.bounded(3))), amount(random.bounded(5000)), id)));
            } else if (what < 7) {
                QVERIFY(raw.exec(u"DELETE FROM fees WHERE id IN (SELECT id FROM fees ORDER BY "
                                 "random() LIMIT 1)"_s));
            } else if (what < 9) {
                addMember(raw, 1 + random.bounded(10), u"Member %1"_s.arg(step));
            } else {
                QVERIFY(raw.exec(u"DELETE FROM member WHERE id IN (SELECT id FROM member ORDER "
                                 "BY random() LIMIT 1)"_s));
            }
            if (step % 40 == 0)
                checkKept(raw);
        }
    }

    // Two desks paying for the same few members at once, each as the fee screen saves: every
    // save goes through (their locks on the kept rows are taken in one order) and what is kept
    // is still what the rows say.
    void twoDesksPayingAtOnceKeepItExact()
    {
        open();
        const RawDb raw(m_path);
        for (int id = 1; id <= 4; ++id)
            addMember(raw, id, u"Member %1"_s.arg(id));
        std::atomic<int> failures = 0;
        const auto desk = [&](int seed) {
            QRandomGenerator random {quint32(seed)};
            data::TableCursor fees(m_path, data::feesTable(), data::TableCursor::Start::Nowhere);
            for (int i = 0; i < 40; ++i) {
                try {
                    fees.addNew();
                    fees.setField(data::fee::MemberId, QString::number(1 + random.bounded(4)));
                    fees.setField(data::fee::MemberName, u"Payer"_s);
                    fees.setField(data::fee::Amount, u"10"_s);
                    fees.setField(
                        data::fee::Period, random.bounded(2) ? u"Monthly"_s : u"Yearly"_s);
                    fees.update();
                } catch (const torvane::Error &error) {
                    qWarning("%s", qPrintable(error.message()));
                    ++failures;
                }
            }
        };
        std::thread first(desk, 1);
        std::thread second(desk, 2);
        first.join();
        second.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(raw.value(u"SELECT count(*) FROM fees"_s), u"80"_s);
        checkKept(raw);
    }

    void paymentDateIsTheDatabasesAndStays()
    {
        data::TableCursor desk(m_path, data::feesTable());
        desk.addNew();
        desk.setField(data::fee::MemberId, u"3"_s);
        desk.setField(data::fee::Amount, u"500"_s);
        desk.setField(data::fee::Period, u"Monthly"_s);
        desk.update();
        const QString today = data::Reports(m_path).today().toString(Qt::ISODate);
        QCOMPARE(desk.field(data::fee::PaidOn), today);
        const RawDb raw(m_path);
        QCOMPARE(raw.value(u"SELECT CAST(\"Paid On\" AS TEXT) FROM fees"_s), today);
        QVERIFY(raw.exec(u"UPDATE fees SET \"Paid On\" = '2020-02-02'"_s));
        desk.findLast(u"3"_s);
        desk.setField(data::fee::Amount, u"600"_s);
        desk.update();
        QCOMPARE(raw.value(u"SELECT CAST(\"Paid On\" AS TEXT) FROM fees"_s), u"2020-02-02"_s);
        QCOMPARE(errorFrom([&] { desk.setField(data::fee::PaidOn, u"2021-01-01"_s); }),
            u"Paid On is set by the database itself."_s);
        QCOMPARE(raw.value(u"SELECT paid_until FROM member_cover WHERE member_id = 3"_s).left(10),
            u"2020-03-02"_s);
    }

    void dueListInOrderPageByPage()
    {
        open();
        const RawDb raw(m_path);
        data::Reports reports(m_path);
        const QDate today = reports.today();
        const auto day = [&](int offset) { return today.addDays(offset).toString(Qt::ISODate); };
        addMember(raw, 1, u"Paid up"_s);
        pay(raw, u"1"_s, {day(0), u"Yearly"_s});
        addMember(raw, 2, u"Due in three days"_s);
        pay(raw, u"2"_s, {today.addMonths(-1).addDays(3).toString(Qt::ISODate), u"Monthly"_s});
        addMember(raw, 3, u"Long overdue"_s);
        pay(raw, u"3"_s, {day(-400), u"Monthly"_s}, 2500);
        addMember(raw, 4, u"Old name"_s);
        addMember(raw, 4, u"Twice saved"_s); // one member, named as Find shows it
        pay(raw, u"4"_s, {day(-45), u"Monthly"_s});
        addMember(raw, 5, u"Never paid"_s);
        addMember(raw, 6, u"Unknown date"_s);
        pay(raw, u"6"_s, {{}, u"Monthly"_s});
        pay(raw, u"9"_s, {day(-40), u"Monthly"_s}, 1000, u"Walk-in"_s); // no member has ID 9
        pay(raw, {}, {day(-1), u"Monthly"_s}); // no member ID: never listed

        QList<data::DueLine> all;
        std::optional<data::DueLine> after;
        for (;;) { // two lines a page, as a list scrolled a little at a time
            const QList<data::DueLine> page = reports.dueLines(7, after, 2);
            if (page.isEmpty())
                break;
            QVERIFY(page.size() <= 2);
            all << page;
            after = page.last();
        }
        QStringList seen;
        for (const data::DueLine &line : all)
            seen << u"%1 %2%3 %4"_s.arg(line.memberId)
                        .arg(line.name, line.onMemberList ? QString() : u" (not listed)"_s)
                        .arg(line.daysOverdue);
        QCOMPARE(seen,
            QStringList({u"3 Long overdue %1"_s.arg(today.addDays(-400).addMonths(1).daysTo(today)),
                u"4 Twice saved %1"_s.arg(today.addDays(-45).addMonths(1).daysTo(today)),
                u"9 Walk-in (not listed) %1"_s.arg(today.addDays(-40).addMonths(1).daysTo(today)),
                u"2 Due in three days -3"_s, u"6 Unknown date 0"_s, u"5 Never paid 0"_s}));
        QCOMPARE(all.at(0).standing, data::Standing::Overdue);
        QCOMPARE(all.at(0).lastAmount, std::optional(torvane::Money(2500)));
        QCOMPARE(all.at(0).lastPeriod, u"Monthly"_s);
        QCOMPARE(all.at(3).standing, data::Standing::DueSoon);
        QCOMPARE(all.at(4).standing, data::Standing::DateUnknown);
        QCOMPARE(all.at(4).lastPaidOn, std::nullopt);
        QCOMPARE(all.at(5).standing, data::Standing::NeverPaid);

        const data::DueCounts counts = reports.dueCounts(7);
        QCOMPARE(counts.members, 6);
        QCOMPARE(counts.paidUp, 1);
        QCOMPARE(counts.dueSoon, 1);
        QCOMPARE(counts.overdue, 3);
        QCOMPARE(counts.dateUnknown, 1);
        QCOMPARE(counts.neverPaid, 1);
        QCOMPARE(counts.notOnMemberList, 1);
        QCOMPARE(counts.withoutMemberId, 1);
        QCOMPARE(reports.dueLines(0, std::nullopt, 10).size(), 5); // due in three days: not yet
    }

    void incomeByMonth()
    {
        open();
        const RawDb raw(m_path);
        data::Reports reports(m_path);
        const QDate today = reports.today();
        const QDate thisMonth(today.year(), today.month(), 1);
        const auto on = [&](int monthsBack) {
            return thisMonth.addMonths(-monthsBack).toString(Qt::ISODate);
        };
        pay(raw, u"1"_s, {on(0), u"Monthly"_s}, 1050);
        pay(raw, u"2"_s, {on(0), u"Yearly"_s}, 12000);
        pay(raw, {}, {on(0), u"Monthly"_s}, 999); // no member ID: still income
        pay(raw, u"3"_s, {on(11), u"Monthly"_s}, -500); // a refund, counted as stored
        pay(raw, u"4"_s, {on(12), u"Monthly"_s}, 7777); // before the twelve months
        pay(raw, u"5"_s, {{}, u"Monthly"_s}, 3333); // no date: in no month
        const data::Income income = reports.income(12);
        QCOMPARE(income.months.size(), 12);
        QCOMPARE(income.months.first().month, thisMonth.addMonths(-11));
        QCOMPARE(income.months.first().monthly, torvane::Money(-500));
        QCOMPARE(income.months.last().month, thisMonth);
        QCOMPARE(income.months.last().monthly, torvane::Money(2049));
        QCOMPARE(income.months.last().yearly, torvane::Money(12000));
        QCOMPARE(income.months.last().payments, 3);
        QCOMPARE(income.total, torvane::Money(13549));
        QCOMPARE(income.withoutDate, 1);
        QCOMPARE(income.withoutMemberId, 1);
    }

    // The largest amount twice in one month. A server counts the sum exactly: both saves stand,
    // and the income says its sum is past what it can show. A file keeps each month's total in
    // whole hundredths: the second save is refused rather than rounded, and the income is exact.
    void aSumPastTheRangeIsToldOrRefused()
    {
        data::TableCursor desk(m_path, data::feesTable());
        const auto pay = [&] {
            return errorFrom([&] {
                desk.addNew();
                desk.setField(data::fee::Amount, u"92233720368547758.07"_s);
                desk.setField(data::fee::Period, u"Monthly"_s);
                desk.update();
            });
        };
        QCOMPARE(pay(), QString());
        const QString second = pay();
        const data::Income income = data::Reports(m_path).income(12);
        if (m_server) {
            QCOMPARE(second, QString());
            QVERIFY(income.beyondRange);
            QCOMPARE(income.months.last().payments, 2);
            return;
        }
        QVERIFY2(second.contains(u"add up past the largest amount"_s), qPrintable(second));
        QVERIFY(!income.beyondRange);
        QCOMPARE(income.months.last().payments, 1);
        QCOMPARE(income.months.last().monthly.hundredths(), std::numeric_limits<qint64>::max());
    }

    // Many member IDs in one transaction, as a copy of a large club writes them, then the
    // covers made from scratch for all of them. A server's lock table has room for a few
    // thousand locks, all held until the transaction ends: the covers take a few hundred at most.
    void manyMemberIdsInOneTransaction()
    {
        open();
        const RawDb raw(m_path);
        const QString ids = u"WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s "
                            "WHERE x < 2000) "_s;
        const QString insertMembers = ids
            + u"INSERT INTO member (\"Member ID\", \"Member Name\") SELECT x, 'Member' FROM s"_s;
        if (m_server) {
            const QString locks = raw.value(insertMembers
                + u"; SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = "
                  "pg_backend_pid()"_s);
            QVERIFY2(locks.toInt() > 0 && locks.toInt() <= 256, qPrintable(locks));
        } else {
            QVERIFY(raw.exec(insertMembers));
        }
        QVERIFY(raw.exec(ids
            + u"INSERT INTO fees (\"Member ID\", \"Fees\", \"Substription\", \"Paid On\") "
              "SELECT x, 10, 'Monthly', '2024-01-15' FROM s"_s));
        const QString kept = u"SELECT count(*), count(paid_until) FROM member_cover"_s;
        QCOMPARE(raw.rows(kept), QStringList {u"2000|2000"_s});
        if (m_server)
            QVERIFY(raw.exec(u"DROP TRIGGER torvane_cover ON fees; DROP TRIGGER torvane_cover ON "
                             "member; DROP TABLE member_cover, fee_months"_s));
        else
            QVERIFY(raw.exec(u"DROP TABLE member_cover"_s) && raw.exec(u"DROP TABLE fee_months"_s));
        open();
        QCOMPARE(raw.rows(kept), QStringList {u"2000|2000"_s});
        checkKept(raw);
    }

    void membersByFirstSave()
    {
        data::TableCursor desk(m_path, data::memberTable());
        for (const char *id : {"1", "2", "2"}) {
            desk.addNew();
            desk.setField(data::member::Id, QString::fromLatin1(id));
            desk.update();
        }
        // A member the history never saw, as one saved before there was a history.
        const RawDb raw(m_path);
        QVERIFY(raw.exec(m_server ? u"ALTER TABLE member DISABLE TRIGGER history"_s
                                  : u"DROP TRIGGER member_history_insert"_s));
        addMember(raw, 3, u"Before the history"_s);
        data::Reports reports(m_path);
        const data::Members members = reports.members(12);
        QCOMPARE(members.members, 3);
        QCOMPARE(members.newPerMonth.size(), 12);
        QCOMPARE(members.newPerMonth.last().second, 2); // ID 2 saved twice is one new member
        QCOMPARE(members.firstSavedUnknown, 1);
    }
};

class ServerReportsTest : public ReportsTest
{
    Q_OBJECT

public:
    ServerReportsTest()
        : ReportsTest(true)
    { }

private Q_SLOTS:
    // Two desks paying for one member on the same day at once, in the order that goes wrong:
    // the first desk's row takes the smaller key, then waits for the member's cover while the
    // second desk's row extends it. The cover still counts the rows in the order of their keys.
    void paymentWithTheSmallerKeyReachingTheCoverLastKeepsItExact()
    {
        open();
        const RawDb raw(m_path);
        addMember(raw, 7, u"Asha"_s);
        const QString database = m_path.section(u'?', 0, 0).section(u'/', -1);
        const QByteArray uri = PgCluster::instance().uri(database, u"torvane_admin"_s).toUtf8();
        using Session = std::unique_ptr<PGconn, decltype(&PQfinish)>;
        const Session first(PQconnectdb(uri.constData()), &PQfinish);
        const Session second(PQconnectdb(uri.constData()), &PQfinish);
        QCOMPARE(PQstatus(first.get()), CONNECTION_OK);
        QCOMPARE(PQstatus(second.get()), CONNECTION_OK);
        const auto run = [](PGconn *session, const char *sql) {
            PGresult *result = PQexec(session, sql);
            const bool ran = PQresultStatus(result) == PGRES_COMMAND_OK
                || PQresultStatus(result) == PGRES_TUPLES_OK;
            PQclear(result);
            return ran;
        };
        const char *const insert = "INSERT INTO fees (\"Member ID\", \"Member Name\", \"Fees\", "
                                   "\"Substription\", \"Paid On\") VALUES (7, 'Asha', 10, '%1', "
                                   "'2024-02-29')";

        // Remaking the cover holds it for the rest of the second desk's transaction.
        QVERIFY(run(second.get(), "BEGIN"));
        QVERIFY(run(second.get(), "SELECT torvane_cover(7)"));
        QVERIFY(PQsendQuery(first.get(), QByteArray(insert).replace("%1", "Monthly").constData()));
        QTRY_COMPARE_WITH_TIMEOUT(raw.value(u"SELECT count(*) FROM pg_locks WHERE locktype = "
                                            "'advisory' AND NOT granted"_s),
            u"1"_s, 10000);
        QVERIFY(run(second.get(), QByteArray(insert).replace("%1", "Yearly").constData()));
        QVERIFY(run(second.get(), "COMMIT"));
        while (PGresult *result = PQgetResult(first.get())) {
            QCOMPARE(PQresultStatus(result), PGRES_COMMAND_OK);
            PQclear(result);
        }

        QCOMPARE(raw.rows(u"SELECT \"Substription\" FROM fees ORDER BY id"_s),
            (QStringList {u"Monthly"_s, u"Yearly"_s}));
        QCOMPARE(raw.value(u"SELECT paid_until FROM member_cover WHERE member_id = 7"_s).left(10),
            u"2025-03-29"_s);
        checkKept(raw);
    }
};

TORVANE_TEST(ReportsTest);
TORVANE_TEST(ServerReportsTest);

#include "reports_test.moc"
