/*
 * Tests how the login is checked and how its settings reach the disk, with a new ini path for each
 * test. init() points the settings at a path inside a fresh temporary directory, and cleanup()
 * takes that override away again. Most tests then call verify() or setPassword() on a
 * LoginSettings and look at the file itself: its mode bits, its raw text or the stored hash. No
 * test sets up the default login first, so it has to be accepted while there is still no file.
 */
#include "core/error.h"
#include "data/settings.h"
#include "data/store.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using torvane::Error;
using torvane::data::LoginSettings;

namespace {
// The owner, group and other bits, without Qt's bits for the current user.
QFile::Permissions modeBits(const QString &file)
{
    // For a 0600 file of the user running the test, Qt reports ReadUser and WriteUser beside
    // ReadOwner and WriteOwner, so comparing with the owner bits alone would fail without this
    // mask.
    return QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}
} // namespace

class LoginSettingsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Only the path is set by init(); nothing exists there until a test writes it, or puts
    // something else in its place.
    QString m_file;

private Q_SLOTS:
    void init()
    {
        // Replacing the pointer deletes the previous directory with its contents, so no hash or
        // file mode carries over between tests or data rows.
        m_dir = std::make_unique<QTemporaryDir>();
        m_file = m_dir->filePath(QStringLiteral("torvane.ini"));
        torvane::data::setSettingsOverride(m_file);
    }

    // Qt Test runs this after a failed test too, so the override does not outlive a check that
    // returned early.
    void cleanup() { torvane::data::setSettingsOverride({}); }

    void checksTheDefaultLoginExactly_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        const auto row
            = [](const char *name, const char *user, const char *password, bool accepted) {
                  QTest::newRow(name) << user << password << accepted;
              };
        row("defaults", "Manager", "ZVQ", true);
        // These near misses would be accepted if verify() folded case or trimmed blanks in either
        // value.
        row("user in lower case", "manager", "ZVQ", false);
        row("user with trailing blank", "Manager ", "ZVQ", false);
        row("password in lower case", "Manager", "zvq", false);
        row("password with trailing blank", "Manager", "ZVQ ", false);
        row("empty", "", "", false);
    }

    void checksTheDefaultLoginExactly()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QCOMPARE(LoginSettings().verify(user, password), accepted);
    }

    void keepsOnlyAHashInAPrivateFile()
    {
        // The result is ignored on purpose: the call is here because a first login writes the file
        // that the next lines inspect.
        LoginSettings().verify(QStringLiteral("Manager"), QStringLiteral("ZVQ"));
        QCOMPARE(modeBits(m_file), QFile::ReadOwner | QFile::WriteOwner);
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Searches the raw bytes rather than one key, so the password would be found wherever in
        // the file it was written.
        QVERIFY(!file.readAll().contains("ZVQ"));
    }

    void changedPasswordReplacesTheOldOne()
    {
        LoginSettings settings;
        settings.setPassword(QStringLiteral("n3w pass"));
        QVERIFY(settings.verify(QStringLiteral("Manager"), QStringLiteral("n3w pass")));
        QVERIFY(!settings.verify(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        // Checked again because a rewrite can replace a file with a new one that has a wider mode.
        QCOMPARE(modeBits(m_file), QFile::ReadOwner | QFile::WriteOwner);
    }

    void logNeverHoldsThePasswordOrItsHash()
    {
        // Has to exist before the first LoginSettings, or lines logged by the earlier calls would
        // be missed.
        torvane::testing::LogCapture log(QStringLiteral("torvane.*=true"));
        LoginSettings settings;
        QVERIFY(settings.verify(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        settings.setPassword(QStringLiteral("n3w pass"));
        // One letter short, so it is refused; being the start of the right password, it also lets
        // the search below catch both.
        QVERIFY(!settings.verify(QStringLiteral("Manager"), QStringLiteral("n3w pas")));
        QVERIFY(settings.verify(QStringLiteral("Manager"), QStringLiteral("n3w pass")));

        const QString hash = QSettings(m_file, QSettings::IniFormat)
                                 .value(QStringLiteral("login/passwordHash"))
                                 .toString();
        QVERIFY(hash.startsWith(QLatin1String("$argon2id$")));
        // With nothing captured the loop below would check nothing and still pass.
        QVERIFY(!log.lines.isEmpty());
        for (const QString &line : std::as_const(log.lines))
            for (const QString &secret : {QStringLiteral("n3w pas"), QStringLiteral("ZVQ"),
                     QStringLiteral("$argon2"), hash.section(QLatin1Char('$'), -1)})
                QVERIFY2(!line.contains(secret), qPrintable(line));
    }

    void garbledHashLetsNobodyIn()
    {
        // The temporary QSettings writes its value out when it is destroyed at the end of this
        // statement, so the hash is on disk before LoginSettings reads it.
        QSettings(m_file, QSettings::IniFormat)
            .setValue(
                QStringLiteral("login/passwordHash"), QStringLiteral("$argon2id$v=19$garbled"));
        // Even the right default password must fail with an error: treating a damaged hash as a
        // missing one would bring the default login back.
        QVERIFY_THROWS_EXCEPTION(
            Error, LoginSettings().verify(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
    }

    // Made private before the first write, whichever writes first, whatever the umask. A folder
    // that is there is the user's (shared with a group, say, or kept in a synced dotfiles
    // folder): it keeps its mode, as the file itself is 0600.
    void settingsFolderIsTheOwnersOnly_data()
    {
        QTest::addColumn<QString>("firstWrite");
        QTest::addColumn<int>("existingMode"); // 0: no folder yet
        QTest::addColumn<QFile::Permissions>("folderMode");
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const QFile::Permissions shared = owner | QFile::ReadGroup | QFile::ExeGroup;
        for (const char *write : {"first login", "--set-password", "a backup's note"})
            QTest::addRow("%s, new folder", write) << QString::fromLatin1(write) << 0 << owner;
        QTest::newRow("first login, folder shared with a group")
            << QStringLiteral("first login") << 0750 << shared;
    }

    void settingsFolderIsTheOwnersOnly()
    {
        QFETCH(QString, firstWrite);
        QFETCH(int, existingMode);
        QFETCH(QFile::Permissions, folderMode);
        // Under this umask a plainly created folder would get 0755 and a file 0644, so owner-only
        // modes can't come from the environment.
        const mode_t saved = ::umask(022);
        const auto restore = qScopeGuard([saved] { ::umask(saved); });
        const QString folder = m_dir->filePath(QStringLiteral("config/torvane"));
        if (existingMode) {
            QVERIFY(QDir().mkpath(folder));
            // mkpath() under the umask above gives 0755; chmod() ignores the umask and sets
            // exactly 0750.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(existingMode)) == 0);
        }
        const QString file = QDir(folder).filePath(QStringLiteral("torvane.ini"));
        torvane::data::setSettingsOverride(file);

        if (firstWrite == QLatin1String("first login"))
            QVERIFY(LoginSettings().verify(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        else if (firstWrite == QLatin1String("--set-password"))
            LoginSettings().setPassword(QStringLiteral("n3w pass"));
        else
            torvane::data::storeSetting(QStringLiteral("backup/future"), QStringList {file});
        QCOMPARE(modeBits(folder), folderMode);
        QCOMPARE(modeBits(file), QFile::ReadOwner | QFile::WriteOwner);
        // The parent is missing too in these rows and must be made just as private. With an
        // existing folder the test made the parent itself, so its mode proves nothing.
        if (!existingMode)
            QCOMPARE(modeBits(m_dir->filePath(QStringLiteral("config"))),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void unreadableFileIsAnError()
    {
        // A directory in the file's place can't be opened as a file even by root, whom a mode of 0
        // would not stop.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("torvane.ini")));
        LoginSettings settings;
        QVERIFY_THROWS_EXCEPTION(
            Error, settings.verify(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        QVERIFY_THROWS_EXCEPTION(Error, settings.setPassword(QStringLiteral("x")));
    }
};

TORVANE_TEST(LoginSettingsTest);

#include "settings_test.moc"
