#pragma once

/// The club's reports: who owes fees, what came in, how many members. They read what the
/// database keeps ready (each member's cover and the monthly totals, kept by the database's own
/// triggers as any desk or program adds, changes or removes fee rows), so a page appears at
/// once at any size; reading never writes.
///
/// The rules. Every fee row has a payment date the database set when the row was inserted (the
/// desk's local date on a file, the server's date on a server); rows from before the dates take
/// theirs from the history where it has one, else have none ("date unknown"). A payment covers
/// one month ("Monthly") or one year ("Yearly") from the later of its date and the end of the
/// member's cover before it, as QDate::addMonths() and addYears() count; payments are taken in
/// the order of their dates (then of their rows). A payment without a date, or of another
/// period, extends nothing. A member ID saved twice is one member, named as Find shows it (its
/// last row).

#include "core/money.h"
#include "data/location.h"

#include <QDate>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace torvane::data {

/// How a member stands on a given day with a horizon of some days.
enum class Standing {
    Overdue, ///< the cover ended before today
    DueSoon, ///< the cover ends today or within the horizon
    PaidUp, ///< the cover lasts past the horizon
    DateUnknown, ///< paid, but no payment has a date, so there is no cover to tell
    NeverPaid, ///< on the member list, without a fee row
};

/// One line of the fees-due list: a member ID from the member list, or from fee rows alone.
struct DueLine
{
    qint64 memberId = 0;
    QString name; ///< as Find shows the member, else as the member's last fee row names them
    bool onMemberList = true; ///< false: known only from fee rows ("not on the member list")
    Standing standing = Standing::NeverPaid;
    /// The last payment (the latest by date, then by row; a payment without a date only when no
    /// payment has one); none when never paid.
    std::optional<QDate> lastPaidOn; ///< none also when its date is unknown
    std::optional<Money> lastAmount; ///< none when the row holds no amount
    QString lastPeriod;
    std::optional<QDate> paidUntil; ///< none: never paid, or no payment with a date
    qint64 daysOverdue = 0; ///< today - paidUntil: negative for the days left; 0 without a cover
};

/// The line with the counts below the list, for today and a horizon.
struct DueCounts
{
    qint64 members = 0; ///< member IDs on the member list
    qint64 paidUp = 0;
    qint64 dueSoon = 0;
    qint64 overdue = 0;
    qint64 dateUnknown = 0;
    qint64 neverPaid = 0;
    qint64 notOnMemberList = 0; ///< member IDs of fee rows that no member has
    qint64 withoutMemberId = 0; ///< fee rows without a member ID: never in the list
};

/// Fees taken in one calendar month, by period: amounts as stored (negative ones included).
struct MonthIncome
{
    QDate month; ///< its first day
    Money monthly;
    Money yearly;
    Money other; ///< rows of another period, or none
    qint64 payments = 0;
};

/// Income over some months, and what no month counts.
struct Income
{
    QList<MonthIncome> months; ///< oldest first, ending with this month
    Money total; ///< of those months
    qint64 withoutDate = 0; ///< fee rows without a payment date: in no month
    qint64 withoutMemberId = 0; ///< fee rows without a member ID (counted in their month)
    /// A sum past the range of an amount (about ±92 quadrillion): the figures are not whole.
    bool beyondRange = false;
};

/// The member list: how many, and new members per month where the history knows when a member
/// ID was first saved.
struct Members
{
    qint64 members = 0; ///< member IDs on the member list
    QList<std::pair<QDate, qint64>> newPerMonth; ///< first day of the month, new member IDs
    qint64 firstSavedUnknown = 0; ///< member IDs the history does not know the first save of
};

/// A reading of the reports on one connection of its own, for one window. Every failure throws
/// torvane::Error with a message an operator can read (the database missing or unusable, a
/// server out of reach); a failed reading changes nothing.
class Reports
{
public:
    /// Opens location as a TableCursor does (creating the file and the tables when missing).
    explicit Reports(const Location &location);
    ~Reports();
    Reports(const Reports &) = delete;
    Reports &operator=(const Reports &) = delete;

    /// Today as the database counts it: the desk's local date on a file, the server's
    /// current_date on a server.
    QDate today();

    /// The counts for the horizon of days past today.
    DueCounts dueCounts(int days);

    /// Up to count lines of the fees-due list for the horizon of days, after the line after
    /// (from the first when none): every member ID whose cover ends before today plus days, by
    /// the end of the cover (most overdue first), then those whose payments' dates are unknown,
    /// then the members who never paid, each part by member ID. Member IDs of fee rows alone are
    /// listed as members are, marked not on the member list.
    QList<DueLine> dueLines(int days, const std::optional<DueLine> &after, int count);

    /// Fees taken in this calendar month and the months - 1 before it.
    Income income(int months);

    /// The member list, with new members per month over the same months as income().
    Members members(int months);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace torvane::data
