/*
 * Sorts a database location into file path or PostgreSQL address by its prefix, once, in the
 * constructor, which also prepares the text for messages. The other methods branch on that flag:
 * paths go through QFileInfo, addresses are taken apart as text or by QUrl. check() is the step
 * that throws, so a Location can be built from any text and refused later.
 */
#include "data/location.h"

#include "core/error.h"
#include "data/store.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace torvane::data {

namespace {

bool isServerAddress(const QString &text)
{
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// The password sits between the user name and the '@' of the address's authority, or in a
// "password" parameter.
QString withoutPassword(const QString &location)
{
    QString shown = location;
    const qsizetype start = shown.indexOf(QLatin1String("://")) + 3;
    qsizetype end = shown.indexOf(u'/', start);
    const qsizetype query = shown.indexOf(u'?', start);
    // A '?' ahead of the first '/' ends the authority too, as in host?user=a/b; with neither, it
    // runs to the end of the text.
    if (end < 0 || (query >= 0 && query < end))
        end = query < 0 ? shown.size() : query;
    // Searched backwards from the authority's end: an '@' in the path or parameters is passed
    // over, and of several the last counts, so a password holding '@' goes whole. ann:p@w@host
    // becomes ann@host.
    const qsizetype at = shown.lastIndexOf(u'@', end - 1);
    if (at >= start) {
        const qsizetype colon = shown.indexOf(u':', start);
        if (colon >= 0 && colon < at)
            shown.remove(colon, at - colon);
    }
    // Looked up again because the removal above may have shifted the text, leaving query out of
    // date.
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

} // namespace

Location::Location(const QString &text)
    : m_text(text)
    , m_server(isServerAddress(text))
{
    m_shown = m_server ? withoutPassword(text) : QDir::toNativeSeparators(text);
}

Location::Location(const char *text)
    : Location(QString::fromUtf8(text))
{ }

void Location::check() const
{
    if (m_text.isEmpty())
        throw Error(QStringLiteral("The database location is empty: give a file path or a "
                                   "postgresql:// address."));
    static const QRegularExpression address(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch scheme = address.match(m_text);
    if (scheme.hasMatch() && !m_server)
        throw Error(QStringLiteral("Torvane does not read %1:// addresses: a database is a file "
                                   "path or a postgresql:// address.")
                        .arg(scheme.captured(1)));
}

QString Location::filePath() const
{
    return m_server ? QString() : QFileInfo(m_text).absoluteFilePath();
}

QString Location::backupFolder() const
{
    const QString besides = m_server
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : QFileInfo(m_text).absolutePath();
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString chosen = settings.value(QStringLiteral("backup/folder")).toString();
    // filePath() returns an absolute chosen folder unchanged and joins a relative one to besides.
    return QDir::cleanPath(
        QDir(besides).filePath(chosen.isEmpty() ? QStringLiteral("backups") : chosen));
}

QString Location::backupStem() const
{
    if (m_server) {
        const QString name = QUrl(m_text).path().section(u'/', -1);
        return name.isEmpty() ? QStringLiteral("server") : name;
    }
    // "club.sqlite" and "club.db" side by side must not share their backups.
    const QFileInfo file(m_text);
    // club.2.sqlite gives club.2, while club.db stays club.db.
    return file.suffix() == QLatin1String("sqlite") ? file.completeBaseName() : file.fileName();
}

bool Location::sameAs(const Location &other) const
{
    if (m_server || other.m_server)
        return m_text == other.m_text;
    // Absolute paths also match files that do not exist yet; canonical ones see through links but
    // are empty for a missing file, so without exists() two different missing files would count as
    // the same.
    const QFileInfo first(m_text);
    const QFileInfo second(other.m_text);
    return first.absoluteFilePath() == second.absoluteFilePath()
        || (first.exists() && first.canonicalFilePath() == second.canonicalFilePath());
}

} // namespace torvane::data
