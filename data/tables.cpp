/*
 * Describes the four tables: their names, columns and column types. Each layout is a local static
 * built on first call and never changed, so the pointers allTables() and tableNamed() hand out
 * stay valid while the program runs. Column order must match the enums in tables.h, whose values
 * serve as ordinals.
 */
#include "data/tables.h"

namespace torvane::data {

const TableLayout &trainerTable()
{
    // The spellings are the names in the database itself, so they must stay as they stand.
    static const TableLayout table {
        QStringLiteral("trainner"),
        {
            {QStringLiteral("Trainner ID"), ColumnType::Integer},
            {QStringLiteral("Trainner Name"), ColumnType::Text},
            {QStringLiteral("Phone No"), ColumnType::Text},
            {QStringLiteral("Email"), ColumnType::Text},
            {QStringLiteral("Age"), ColumnType::Integer},
            {QStringLiteral("Weight"), ColumnType::Real},
        },
        trainer::Name,
    };
    return table;
}

const TableLayout &memberTable()
{
    // Member ID stays first, as Find reads column 0; a search by name reads member::Name, column
    // 1.
    static const TableLayout table {
        QStringLiteral("member"),
        {
            {QStringLiteral("Member ID"), ColumnType::Integer},
            {QStringLiteral("Member Name"), ColumnType::Text},
            {QStringLiteral("Address"), ColumnType::Text},
            {QStringLiteral("Weight"), ColumnType::Real},
            {QStringLiteral("Gender"), ColumnType::Text},
            {QStringLiteral("Age"), ColumnType::Integer},
        },
        member::Name,
    };
    return table;
}

const TableLayout &feesTable()
{
    // nameColumn keeps its default of -1: no search by name here, despite the Member Name column.
    static const TableLayout table {
        QStringLiteral("fees"),
        {
            {QStringLiteral("Member ID"), ColumnType::Integer},
            {QStringLiteral("Member Name"), ColumnType::Text},
            {QStringLiteral("Fees"), ColumnType::Money},
            {QStringLiteral("Substription"), ColumnType::Text},
            // The day the row was inserted, by the database's own clock.
            {QStringLiteral("Paid On"), ColumnType::Date, true},
        },
    };
    return table;
}

const TableLayout &equipmentTable()
{
    // Column 0, which Find reads, is a text here, not a whole number.
    static const TableLayout table {
        QStringLiteral("equipment"),
        {
            {QStringLiteral("Equipment Name"), ColumnType::Text},
            {QStringLiteral("Equipment Type"), ColumnType::Text},
            {QStringLiteral("Rupees"), ColumnType::Money},
            {QStringLiteral("Purchase Date"), ColumnType::Date},
        },
    };
    return table;
}

QList<const TableLayout *> allTables()
{
    return {&trainerTable(), &memberTable(), &feesTable(), &equipmentTable()};
}

const TableLayout *tableNamed(const QString &name)
{
    for (const TableLayout *table : allTables()) {
        // The match is case-sensitive: "fees" is found, "Fees" gives nullptr.
        if (table->name == name)
            return table;
    }
    return nullptr;
}

} // namespace torvane::data
