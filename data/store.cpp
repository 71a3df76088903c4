#include "data/store.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace torvane::data {

namespace {
QString &databaseOverride()
{
    static QString path;
    return path;
}

QString &settingsOverride()
{
    static QString file;
    return file;
}
} // namespace

QString databasePath()
{
    if (!databaseOverride().isEmpty())
        return databaseOverride();
    const QString fromEnvironment = qEnvironmentVariable("TORVANE_DATABASE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString fromSettings = settings.value(QStringLiteral("database/path")).toString();
    if (!fromSettings.isEmpty())
        return fromSettings;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("database1.sqlite"));
}

void setDatabaseOverride(const QString &path)
{
    databaseOverride() = path;
}

QString settingsPath()
{
    if (!settingsOverride().isEmpty())
        return settingsOverride();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(folder).filePath(QStringLiteral("torvane.ini"));
}

void setSettingsOverride(const QString &file)
{
    settingsOverride() = file;
}

} // namespace torvane::data
