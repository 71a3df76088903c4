/*
 * Chooses the steps an engine's databases are opened with, and holds fixed facts about layouts. A
 * list set by useLayouts() waits in a slot per engine, shared by the process and guarded by one
 * mutex; layoutsOf() returns that list, or the build's own when the slot is empty. newestLayout()
 * takes its number from the same choice, so replaced steps move the newest layout too. The
 * remaining functions keep no changing state.
 */
#include "data/engine/layouts.h"

#include <QHash>

#include <mutex>

namespace torvane::data {

namespace {

struct Chosen
{
    std::mutex mutex;
    std::optional<Layouts> file;
    std::optional<Layouts> server;
};

Chosen &chosen()
{
    static Chosen steps;
    return steps;
}

std::optional<Layouts> &slotOf(Chosen &all, Engine engine)
{
    return engine == Engine::File ? all.file : all.server;
}

} // namespace

Layouts layoutsOf(Engine engine)
{
    Chosen &all = chosen();
    {
        const std::lock_guard lock(all.mutex);
        // Copied under the lock, as useLayouts() may replace the list from another thread.
        if (const std::optional<Layouts> &steps = slotOf(all, engine))
            return *steps;
    }
    return engine == Engine::File ? fileLayouts() : serverLayouts();
}

int newestLayout(Engine engine)
{
    const Layouts steps = layoutsOf(engine);
    // Steps numbered 2, 3 and 4 give 4; an engine without steps is at layout 1.
    return steps.isEmpty() ? 1 : steps.constLast().number;
}

void useLayouts(Engine engine, std::optional<Layouts> steps)
{
    if (steps) {
        // Checked before the slot is touched, so a refused list leaves the earlier choice in
        // force. Numbers 2, 3, 5 throw at 5; an empty list or a single step has no pair to compare
        // and passes.
        for (qsizetype i = 1; i < steps->size(); ++i) {
            if (steps->at(i).number != steps->at(i - 1).number + 1)
                throw Error(QStringLiteral("Layout step %1 does not follow step %2.")
                                .arg(steps->at(i).number)
                                .arg(steps->at(i - 1).number));
        }
    }
    Chosen &all = chosen();
    const std::lock_guard lock(all.mutex);
    slotOf(all, engine) = std::move(steps);
}

void dropUnreadCoverIndexes(const Upgrading &database)
{
    for (const char *index : {"member_cover_listed", "member_cover_unlisted"})
        database.run(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index)));
}

Error newerLayout(int found, int newest)
{
    return Error(QStringLiteral("This database was made by a newer version of Torvane (layout "
                                "%1); this version knows layouts up to %2. Install the newer "
                                "version to open it.")
                     .arg(found)
                     .arg(newest));
}

QStringList unnumberedColumns(const QString &table)
{
    // The spellings are those an unnumbered database is recognised by; correcting one here would
    // stop it from matching.
    static const QHash<QString, QStringList> columns {
        {QStringLiteral("trainner"),
            {QStringLiteral("Trainner ID"), QStringLiteral("Trainner Name"),
                QStringLiteral("Phone No"), QStringLiteral("Email"), QStringLiteral("Age"),
                QStringLiteral("Weight")}},
        {QStringLiteral("member"),
            {QStringLiteral("Member ID"), QStringLiteral("Member Name"), QStringLiteral("Address"),
                QStringLiteral("Weight"), QStringLiteral("Gender"), QStringLiteral("Age")}},
        {QStringLiteral("fees"),
            {QStringLiteral("Member ID"), QStringLiteral("Member Name"), QStringLiteral("Fees"),
                QStringLiteral("Substription")}},
        {QStringLiteral("equipment"),
            {QStringLiteral("Equipment Name"), QStringLiteral("Equipment Type"),
                QStringLiteral("Rupees"), QStringLiteral("Purchase Date")}},
    };
    return columns.value(table);
}

const QStringList &unnumberedHistoryColumns()
{
    static const QStringList columns {QStringLiteral("id"), QStringLiteral("at"),
        QStringLiteral("login"), QStringLiteral("desk"), QStringLiteral("table_name"),
        QStringLiteral("row_key"), QStringLiteral("action"), QStringLiteral("old_values"),
        QStringLiteral("new_values")};
    return columns;
}

} // namespace torvane::data
