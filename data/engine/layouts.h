#pragma once

// Internal to data/: the numbered layouts of a database. Each engine keeps a list of steps, each
// bringing a database from one layout to the next; opening a database runs the steps it lacks,
// inside the one write transaction that readies its tables. A file keeps its number in
// PRAGMA user_version (and says it is ours in PRAGMA application_id), a server in a one-row
// table of ours. A database from before the numbers is recognised once by its shape.

#include "core/error.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace torvane::data {

/// The engines whose databases have layouts of their own.
enum class Engine { File, Server };

/// What a file says in PRAGMA application_id: 'TRVA'. A file with another non-zero one belongs
/// to another program.
constexpr qint32 fileApplicationId = 0x54525641;

/// The server's table holding its layout number (one row).
inline const QString layoutTable = QStringLiteral("torvane_layout");

/// A database inside the transaction that readies it, as an upgrade step sees it.
class Upgrading
{
public:
    virtual ~Upgrading() = default;

    virtual const QSqlDatabase &db() const = 0;

    /// Runs sql; throws Error naming the database and the reason.
    virtual void run(const QString &sql) const = 0;

    /// The columns table has now, the hidden ones included, in order; none when it is missing.
    virtual QStringList columnsOf(const QString &table) const = 0;

    /// Makes the history's recording of table's changes again for the columns it has now. A
    /// step that changes a table's columns calls it, so the history records the new ones.
    virtual void recordChangesOf(const QString &table) const = 0;
};

/// One step: brings a database of layout number - 1 to layout number. A step may find some of
/// what it makes already there (a database recognised by its shape) and leaves that as it is.
struct LayoutStep
{
    int number = 0;
    QString what; ///< what it brings, as the log says it
    std::function<void(const Upgrading &)> apply;
};

/// An engine's steps in order, each number one more than the one before; the last one's is the
/// newest layout the build knows.
using Layouts = QList<LayoutStep>;

/// Each engine's own steps, written in its folder (engine/sqlite/, engine/postgres/).
Layouts fileLayouts();
Layouts serverLayouts();

/// The steps the engine's databases are opened with: its own, or those useLayouts() set.
Layouts layoutsOf(Engine engine);

/// The newest layout layoutsOf(engine) knows.
int newestLayout(Engine engine);

/// For tests: opens the engine's databases with steps instead of the build's own (a copy of
/// them with more steps, say); none brings back the build's own. Throws Error when the numbers
/// do not follow one another.
void useLayouts(Engine engine, std::optional<Layouts> steps);

/// Drops the indexes of the reports' covers by who is on the member list: the counts were kept
/// by day then, and each kept one cost a server an index entry per payment. A file's layout 10
/// makes the one of those not on the list again, which its counts read.
void dropUnreadCoverIndexes(const Upgrading &database);

/// The refusal of a database whose layout found is newer than the newest this build knows.
Error newerLayout(int found, int newest);

/// The visible columns of each of the four tables, and the history's columns, as every build
/// from before the layout numbers made them: what an unnumbered database is recognised by.
/// Fixed for good; later layouts change data/tables.cpp and add steps, never these.
QStringList unnumberedColumns(const QString &table);
const QStringList &unnumberedHistoryColumns();

} // namespace torvane::data
