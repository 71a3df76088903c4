/*
 * Keeps one operator name for the whole process behind a mutex, and supplies the desk, system user
 * and table names the history uses.
 */
#include "data/history.h"

#include "data/tables.h"

#include <QMutex>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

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
    // The copy is made before the lock is released, so a later setOperator() cannot change what
    // the caller holds.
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

QString systemUser()
{
    const uid_t uid = geteuid();
    if (const passwd *user = getpwuid(uid))
        return QString::fromLocal8Bit(user->pw_name);
    // A uid without a passwd entry, say 1234, gives "uid 1234".
    return QStringLiteral("uid %1").arg(uid);
}

} // namespace torvane::data
