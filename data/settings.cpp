#include "data/settings.h"

#include "core/error.h"
#include "core/log.h"
#include "data/engine/accounts.h"
#include "data/filemodes.h"
#include "data/store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>

#include <sodium.h>
#include <utility>

namespace torvane::data {

namespace {
const QString userKey = QStringLiteral("login/user");
const QString hashKey = QStringLiteral("login/passwordHash");
const QString defaultUser = QStringLiteral("Manager");
const QString defaultPassword = QStringLiteral("ZVQ");

void initSodium()
{
    if (sodium_init() < 0)
        throw Error(QStringLiteral("The password library could not be started."));
}

// A file of garbage (or of zero bytes, as a crash may leave it) must not pass for one without a
// password. QSettings finds such a file's format error only when it parses the part of the file
// a key is asked for, so every part is parsed here; and only on its first read of the file in
// the process, as it keeps what it read until the file changes, so the damaged version is
// remembered here until then.
void checkStatus(const QSettings &settings)
{
    static QHash<QString, std::pair<qint64, QDateTime>> damaged;
    const QFileInfo file(settings.fileName());
    const std::pair version(file.size(), file.lastModified());
    settings.allKeys();
    if (settings.status() == QSettings::FormatError)
        damaged.insert(file.absoluteFilePath(), version);
    const QString shown = QDir::toNativeSeparators(settings.fileName());
    const auto known = damaged.constFind(file.absoluteFilePath());
    if (known != damaged.cend() && *known == version)
        throw Error(
            QStringLiteral("The settings file %1 is damaged and cannot be read.").arg(shown));
    if (settings.status() != QSettings::NoError)
        throw Error(QStringLiteral("The settings file %1 cannot be read.").arg(shown));
}

// Writes through QSettings, then keeps the file private: it holds the password hash. Its
// folder is made first, as QSettings would make it with the umask's mode.
void store(QSettings &settings, const QString &key, const QVariant &value)
{
    const QString folder = QFileInfo(settings.fileName()).absolutePath();
    if (!makePrivateFolder(folder))
        throw Error(QStringLiteral("The settings folder %1 cannot be created.")
                        .arg(QDir::toNativeSeparators(folder)));
    settings.setValue(key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Error(QStringLiteral("The settings file %1 cannot be written.")
                        .arg(QDir::toNativeSeparators(settings.fileName())));
    QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}
} // namespace

LoginSettings::LoginSettings()
    : m_file(settingsPath())
{ }

bool LoginSettings::verify(const QString &userName, const QString &password) const
{
    QSettings settings(m_file, QSettings::IniFormat);
    checkStatus(settings);
    QByteArray hash;
    if (!settings.contains(hashKey)) {
        // First start: the default password becomes a stored hash like any other.
        hash = argon2Hash(defaultPassword).toLatin1();
        store(settings, hashKey, QString::fromLatin1(hash));
    } else if (const QVariant stored = settings.value(hashKey);
               stored.typeId() == QMetaType::QString) {
        hash = stored.toString().toLatin1();
    }
    // A hash that is there but empty or not one text (a list, a byte array) is damaged: never
    // a reason to bring the default password back.
    initSodium();
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES
        || crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
               crypto_pwhash_MEMLIMIT_INTERACTIVE)
            == -1)
        throw Error(QStringLiteral("The stored password is damaged, so nobody can log in. "
                                   "Set a new one with: torvane --set-password"));

    // Both comparisons are always made.
    const bool userMatches = settings.value(userKey, defaultUser).toString() == userName;
    const QByteArray utf8 = password.toUtf8();
    const bool passwordMatches
        = crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
    return userMatches & passwordMatches;
}

void LoginSettings::setPassword(const QString &password)
{
    QSettings settings(m_file, QSettings::IniFormat);
    checkStatus(settings);
    store(settings, hashKey, argon2Hash(password));
    qCInfo(dataLog) << "changed the login password in" << m_file;
}

QString LoginSettings::userName() const
{
    QSettings settings(m_file, QSettings::IniFormat);
    checkStatus(settings);
    return settings.value(userKey, defaultUser).toString();
}

void storeSetting(const QString &key, const QVariant &value)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    checkStatus(settings);
    store(settings, key, value);
}

} // namespace torvane::data
