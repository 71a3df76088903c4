#pragma once

// A small club's records with text to be careful with, for tests that copy whole databases.

#include "data/cursor.h"
#include "data/tables.h"
#include "tests/support/testsupport.h"

#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace torvane::testing {

// Rows in every table, with empty boxes, text to be careful with and a gap in the keys.
inline void fill(const QString &location)
{
    const QList<std::pair<const data::TableLayout *, QList<QList<const char *>>>> rows {
        {&data::memberTable(),
            {{"1", "Ana Silva", "4 Main St", "61.5", "Female", "34"},
                {"2", "Ravi O'Brien", "Flat 2, मुंबई", "80", "Male", "41"},
                {"3", "gone", "", "", "", ""}, {"2", "Second 💪", "", "", "Female", ""}}},
        {&data::trainerTable(), {{"10", "Kim", "555-0100", "kim@club.example", "29", "58.25"}}},
        // The largest amount, in the month's Yearly total with Ravi's: beside Ana's Monthly
        // it would take a month's total past the largest, which is refused.
        {&data::feesTable(),
            {{"1", "Ana Silva", "1500", "Monthly"}, {"2", "Ravi", "-0.5", "Yearly"},
                {"3", "Max", "92233720368547758.07", "Yearly"}}},
        {&data::equipmentTable(),
            {{"Bench", "Manual", "1499.99", "2024-03-05"}, {"", "Auto", "", ""}}},
    };
    for (const auto &[table, values] : rows) {
        data::TableCursor cursor(location, *table);
        for (const QList<const char *> &row : values) {
            cursor.addNew();
            for (int i = 0; i < row.size(); ++i)
                cursor.setField(i, QString::fromUtf8(row.at(i)));
            cursor.update();
        }
    }
    data::TableCursor members(location, data::memberTable());
    QVERIFY(members.findLast(QStringLiteral("3")));
    members.deleteCurrent();
    QVERIFY(members.findLast(QStringLiteral("1")));
    members.setField(data::member::Age, QStringLiteral("35")); // version 2
    members.update();
}

inline QHash<QString, QList<QStringList>> allRows(const QString &location)
{
    QHash<QString, QList<QStringList>> all;
    for (const data::TableLayout *table : data::allTables())
        all.insert(table->name, rowsOf(location, *table));
    return all;
}

/// What the real program printed and how it ended (-1 when it crashed or did not end).
struct ProgramRun
{
    int exitCode = -1;
    QString output;
    QString errors;
};

/// Runs program with arguments in environment and waits for it to end.
inline ProgramRun runProgram(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError())};
}

} // namespace torvane::testing
