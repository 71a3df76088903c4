#pragma once

#include <QString>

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

private:
    QString m_file;
};

} // namespace torvane::data
