/*
 * Works out where the records and the settings file are, and reads a few settings from that file.
 * Nothing is cached but the two overrides, which last as long as the process; each call looks
 * again, so a changed override or setting shows at the next call. Finding the database may read
 * the settings file, so a settings override has to be set before the first databaseLocation() that
 * should follow it.
 */
#include "data/store.h"

#include "core/error.h"
#include "data/files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace torvane::data {

namespace {
// Returns a reference so that the setter can assign through it; the text is made on first use and
// starts empty.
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

// The location the option, the environment or the settings name; empty for none.
QString namedLocation()
{
    if (!databaseOverride().isEmpty())
        return databaseOverride();
    // A variable that is set but empty counts as unset, and the settings are asked next.
    const QString fromEnvironment = qEnvironmentVariable("TORVANE_DATABASE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("database/path")).toString();
}

QString defaultLocation()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("database1.sqlite"));
}
} // namespace

Location databaseLocation()
{
    const QString named = namedLocation();
    return named.isEmpty() ? defaultLocation() : named;
}

void requireRecords(const Location &location)
{
    // A server has no file to look for, so it passes here without being contacted.
    if (location.isServer())
        return;
    refuseIrregularFile(location.text());
    if (QFileInfo(location.text()).isFile())
        return;
    const QString file = location.shown();
    // A fresh install: nothing names a database, and the program has not made its folder yet.
    if (namedLocation().isEmpty() && location.text() == defaultLocation()
        && !QFileInfo(location.text()).absoluteDir().exists())
        throw Error(
            QStringLiteral("No club records yet at \"%1\"; start Torvane once to make them.")
                .arg(file));
    throw Error(QStringLiteral("There is no database file at \"%1\".").arg(file));
}

void setDatabaseOverride(const QString &location)
{
    databaseOverride() = location;
}

int backupsKept()
{
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    bool ok = false;
    const int kept = settings.value(QStringLiteral("backup/keep")).toInt(&ok);
    // A stored 0 or -3 becomes 1, while a missing value or a word fails the conversion and gives
    // 14.
    return ok ? std::max(kept, 1) : 14;
}

ClubHeading clubHeading()
{
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    const auto text
        = [&](const char *key) { return settings.value(QLatin1String(key)).toString().trimmed(); };
    return {text("club/name"), text("club/address"), text("club/phone")};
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
