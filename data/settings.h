#pragma once

#include <QString>
#include <QVariant>

namespace torvane::data {

/// The login kept in the settings file (INI, in the user's config folder, mode 0600).
///
/// The password is kept only as an Argon2id hash; until one is set the defaults are the user
/// name "Manager" and the password "ZVQ". Failures (a damaged hash, an unreadable or
/// unwritable settings file) throw torvane::Error and never let anyone in.
class LoginSettings
{
public:
    /// Uses the program's settings file, settingsPath() as it is now.
    LoginSettings();

    /// Both comparisons are always made: the user name exactly (case-sensitive, no trimming)
    /// and the password against the stored hash in constant time. True only when both match.
    bool verify(const QString &userName, const QString &password) const;

    /// Stores a new password hash, keeping the user name. Throws when it cannot be written.
    void setPassword(const QString &password);

    /// The user name of the login ("Manager" until another is set). Throws when the settings
    /// cannot be read.
    QString userName() const;

private:
    QString m_file;
};

/// Writes value under key in the program's settings file, settingsPath() as it is now. A
/// missing settings folder is created readable by its owner only (0700), one that is there
/// keeps its mode; the file is kept at 0600. Throws when the file cannot be read or written.
void storeSetting(const QString &key, const QVariant &value);

} // namespace torvane::data
