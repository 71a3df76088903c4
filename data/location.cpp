/*
 * Sorts a location into server address or file path once, at construction, and the other methods
 * branch on that result. Construction accepts any text; check() is the step that throws. File
 * paths are made absolute on each call, so a relative one follows the current working directory.
 */
#include "data/location.h"

#include "core/error.h"
#include "data/engine/postgres/postgres.h"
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

} // namespace

Location::Location(const QString &text)
    : m_text(text)
    , m_server(isServerAddress(text))
{
    // Set in the body because it depends on m_server, which is initialized after it.
    m_shown = m_server ? shownServerAddress(text) : QDir::toNativeSeparators(text);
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
    // filePath() returns an absolute chosen folder unchanged, so besides matters only for a
    // relative one.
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
    // Only the last suffix goes: "club.2024.sqlite" gives "club.2024", while "club.db" stays
    // whole.
    return file.suffix() == QLatin1String("sqlite") ? file.completeBaseName() : file.fileName();
}

bool Location::sameAs(const Location &other) const
{
    if (m_server || other.m_server)
        return m_text == other.m_text;
    const QFileInfo first(m_text);
    const QFileInfo second(other.m_text);
    // Canonical paths see through links, but are empty for missing files; without exists(), two
    // different missing files would compare equal.
    return first.absoluteFilePath() == second.absoluteFilePath()
        || (first.exists() && first.canonicalFilePath() == second.canonicalFilePath());
}

} // namespace torvane::data
