#include "data/history.h"

#include "data/tables.h"

#include <QMutex>
#include <QSysInfo>

namespace torvane::data {

namespace {
QMutex operatorMutex;
QString &currentOperator()
{
    static QString name;
    return name;
}
} // namespace

void setOperator(const QString &name)
{
    const QMutexLocker locked(&operatorMutex);
    currentOperator() = name;
}

QString operatorName()
{
    const QMutexLocker locked(&operatorMutex);
    return currentOperator();
}

QString deskName()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

QStringList historyTables()
{
    QStringList names;
    for (const TableLayout *table : allTables())
        names << table->name;
    return names << QStringLiteral("accounts");
}

} // namespace torvane::data
