#include "data/store.h"

#include "core/error.h"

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

QString databaseLocation()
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

void setDatabaseOverride(const QString &location)
{
    databaseOverride() = location;
}

void checkLocation(const QString &location)
{
    if (location.isEmpty())
        throw Error(QStringLiteral("The database location is empty: give a file path or a "
                                   "postgresql:// address."));
    static const QRegularExpression address(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch scheme = address.match(location);
    if (scheme.hasMatch() && !isServerLocation(location))
        throw Error(QStringLiteral("Torvane does not read %1:// addresses: a database is a file "
                                   "path or a postgresql:// address.")
                        .arg(scheme.captured(1)));
}

bool isServerLocation(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

bool sameLocation(const QString &a, const QString &b)
{
    if (isServerLocation(a) || isServerLocation(b))
        return a == b;
    const QFileInfo first(a);
    const QFileInfo second(b);
    return first.absoluteFilePath() == second.absoluteFilePath()
        || (first.exists() && first.canonicalFilePath() == second.canonicalFilePath());
}

// The password sits between the user name and the '@' of the address's authority, or in a
// "password" parameter.
QString shownLocation(const QString &location)
{
    if (!isServerLocation(location))
        return QDir::toNativeSeparators(location);
    QString shown = location;
    const qsizetype start = shown.indexOf(QLatin1String("://")) + 3;
    qsizetype end = shown.indexOf(u'/', start);
    const qsizetype query = shown.indexOf(u'?', start);
    if (end < 0 || (query >= 0 && query < end))
        end = query < 0 ? shown.size() : query;
    const qsizetype at = shown.lastIndexOf(u'@', end - 1);
    if (at >= start) {
        const qsizetype colon = shown.indexOf(u':', start);
        if (colon >= 0 && colon < at)
            shown.remove(colon, at - colon);
    }
    const qsizetype parameters = shown.indexOf(u'?', start);
    if (parameters >= 0) {
        QStringList kept;
        const QStringList pairs = shown.mid(parameters + 1).split(u'&');
        for (const QString &pair : pairs) {
            if (!pair.section(u'=', 0, 0).compare(QLatin1String("password"), Qt::CaseInsensitive))
                continue;
            kept << pair;
        }
        shown.truncate(parameters);
        if (!kept.isEmpty())
            shown += u'?' + kept.join(u'&');
    }
    return shown;
}

QString backupFolder(const QString &location)
{
    const QString besides = isServerLocation(location)
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : QFileInfo(location).absolutePath();
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString chosen = settings.value(QStringLiteral("backup/folder")).toString();
    return QDir::cleanPath(
        QDir(besides).filePath(chosen.isEmpty() ? QStringLiteral("backups") : chosen));
}

QString backupStem(const QString &location)
{
    if (isServerLocation(location)) {
        const QString name = QUrl(location).path().section(u'/', -1);
        return name.isEmpty() ? QStringLiteral("server") : name;
    }
    // "club.sqlite" and "club.db" side by side must not share their backups.
    const QFileInfo file(location);
    return file.suffix() == QLatin1String("sqlite") ? file.completeBaseName() : file.fileName();
}

int backupsKept()
{
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    bool ok = false;
    const int kept = settings.value(QStringLiteral("backup/keep")).toInt(&ok);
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
