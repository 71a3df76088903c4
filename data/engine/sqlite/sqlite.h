#pragma once

// Internal to the SQLite engine: what its files share besides the raw handle (handle.h).

#include "data/engine/backend.h"

#include <QString>

#include <memory>

struct sqlite3;

namespace torvane::data {

std::unique_ptr<Backend> sqliteBackend(const QString &path);

/// Reads the start of the file at path, so that a stranger's file is refused before SQLite
/// touches it; throws Error when it cannot be read or is no SQLite database.
void checkHeader(const QString &path);

/// An operator-readable reason for SQLite's result code; text, SQLite's own words, for the rest.
QString describeSqliteCode(int code, const QString &text);

/// What the reports read, kept by the file's own triggers (covers.cpp): the statements that
/// make its tables, indexes and triggers where they are missing; the names of its triggers; and
/// the statements that fill its tables afresh from the member and fee rows.
QStringList coverStatements(const QSqlDatabase &db);
const QStringList &coverTriggers();

/// The two triggers that keep a member's cover on a new fee row, among coverStatements(); a
/// file of layout 8 had one in their place.
QStringList paymentCoverTriggers(const QSqlDatabase &db);

/// Why a fee row's change is refused when its month's total would pass the range of whole
/// numbers of hundredths, as a message gives a reason.
inline const QString feesPastTheRange = QStringLiteral(
    "the fees of one month would add up past the largest amount that can be counted exactly");

/// Making member_cover and fee_months afresh from the member and fee rows, a minute at a large
/// club, in slices whose progress can be told: start empties both and fills fee_months (its
/// sums refused past the range of whole numbers); count counts the member IDs; next gives, from
/// a slice's first member ID (given twice) and the number of IDs in a slice, the first ID of the
/// next slice (no row after the last slice); slice makes the covers of the IDs from its first
/// value to its second, both given twice.
struct CoverFill
{
    QStringList start;
    QString count;
    QString next;
    QString slice;
};
CoverFill coverFill(const QSqlDatabase &db);

/// The statements that make the covers of the member IDs with two or more fee rows dated the
/// same day again from the rows.
QStringList sameDayCoverRemakes(const QSqlDatabase &db);

/// Backend::coverCounts() of a file: counted in the covers' indexes.
QString coverCounts();

/// The last of the Latin letters a search and a file's index of names mostly fold alike (Latin
/// Extended-B ends here).
constexpr char32_t lastLatin = 0x024F;

/// The characters a file's index of names does not fold as a search does (folding.cpp), each
/// part as the inside of a GLOB bracket expression: those up to lastLatin, a few, and those
/// after it. Read from db's own tokenizer once per process.
struct UnfoldedCharacters
{
    QString latin;
    QString beyond;
};
UnfoldedCharacters unfoldedCharacters(sqlite3 *db);

/// The tables of the staff accounts and of the tries to log in (accounts.cpp).
QStringList accountTableStatements();

} // namespace torvane::data
