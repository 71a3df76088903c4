#include "data/settings.h"
#include "data/store.h"
#include "shell/login.h"
#include "shell/shell.h"
#include "shell/splash.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace torvane;

namespace {

// Root reads any file, whatever its mode. With the two capabilities that pass over file modes
// set aside on this thread while it lives, the modes hold for root as for anyone.
class FileModesApply
{
public:
    FileModesApply()
    {
        if (geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~FileModesApply()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    FileModesApply(const FileModesApply &) = delete;
    FileModesApply &operator=(const FileModesApply &) = delete;

    bool inForce() const { return geteuid() != 0 || m_lowered; }

private:
    __user_cap_header_struct m_header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] {};
    bool m_lowered = false;
};

} // namespace
using testing::control;

namespace {

const QString clubPassword = QStringLiteral("Str0ng pass");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A settings file as the club leaves it: its own password, set the usual way. Made under
// another name, as QSettings keeps what it read of a file for the rest of the process, and the
// program starts on a file damaged before it ran.
QByteArray clubSettings(const testing::Desk &desk)
{
    const QString made = QDir(desk.dirPath()).filePath(QStringLiteral("made.ini"));
    data::setSettingsOverride(made);
    data::LoginSettings().setPassword(clubPassword);
    data::setSettingsOverride(desk.settingsPath());
    return readAll(made);
}

// The stored hash (between the quotes QSettings puts around it) changed by edit.
QByteArray withHash(const QByteArray &settings, const std::function<QByteArray(QByteArray)> &edit)
{
    const qsizetype start = settings.indexOf("passwordHash=\"") + 14;
    const qsizetype end = settings.indexOf('"', start);
    if (start < 14 || end < 0)
        qFatal("no password hash in the settings file");
    return settings.left(start) + edit(settings.mid(start, end - start)) + settings.mid(end);
}

QByteArray randomBytes(int size)
{
    QRandomGenerator random(7);
    QByteArray bytes(size, '\0');
    for (char &b : bytes)
        b = char(random.bounded(256u));
    return bytes;
}

} // namespace

// A settings file damaged or unreadable: the login screen says so and lets nobody in, whatever
// is typed, and leaves the file as it was.
class SettingsLoginTest : public QObject
{
    Q_OBJECT

    static void logIn(shell::Form1 &login, const QString &user, const QString &password)
    {
        control<QLineEdit>(login, QStringLiteral("Text1"))->setText(user);
        control<QLineEdit>(login, QStringLiteral("Text2"))->setText(password);
        QTest::mouseClick(control<QPushButton>(login, QStringLiteral("Command1")), Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase() { shell::install(); }

    void damagedSettingsLetNobodyIn_data()
    {
        QTest::addColumn<QString>("message"); // part of the one message each attempt gives
        for (const char *damage : {"empty hash", "blank hash", "hash cut short", "argon2d prefix",
                 "bcrypt prefix", "hash without its quotes"})
            QTest::newRow(damage) << QStringLiteral("damaged");
        for (const char *damage : {"folder in place of the file", "garbage bytes", "zero bytes"})
            QTest::newRow(damage) << QStringLiteral("settings file");
    }

    void damagedSettingsLetNobodyIn()
    {
        QFETCH(QString, message);
        const QLatin1StringView damage(QTest::currentDataTag());
        testing::Desk desk;
        const QString file = desk.settingsPath();
        const QByteArray settings = clubSettings(desk);
        writeAll(file, settings);
        if (damage == QLatin1String("empty hash")) {
            writeAll(file, withHash(settings, [](QByteArray) { return QByteArray(); }));
        } else if (damage == QLatin1String("blank hash")) {
            writeAll(file, withHash(settings, [](QByteArray) { return QByteArray("   "); }));
        } else if (damage == QLatin1String("hash cut short")) {
            writeAll(file, withHash(settings, [](QByteArray h) { return h.left(h.size() / 2); }));
        } else if (damage == QLatin1String("argon2d prefix")) {
            writeAll(file, withHash(settings, [](QByteArray h) {
                return h.replace("$argon2id$", "$argon2d$");
            }));
        } else if (damage == QLatin1String("bcrypt prefix")) {
            writeAll(file,
                withHash(settings, [](QByteArray h) { return h.replace("$argon2id$", "$2b$"); }));
        } else if (damage == QLatin1String("hash without its quotes")) {
            // Typed in by hand: the commas in it then make a list.
            QByteArray unquoted = settings;
            unquoted.replace("passwordHash=\"", "passwordHash=").replace("\"\n", "\n");
            writeAll(file, unquoted);
        } else if (damage == QLatin1String("folder in place of the file")) {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkdir(file));
        } else if (damage == QLatin1String("garbage bytes")) {
            writeAll(file, randomBytes(4096));
        } else if (damage == QLatin1String("zero bytes")) {
            writeAll(file, QByteArray(settings.size(), '\0')); // as a crash may leave it
        }
        const QByteArray before = readAll(file);

        shell::Form1 &login = toolkit::show<shell::Form1>();
        const QStringList attempts {clubPassword, QStringLiteral("ZVQ"), QString()};
        for (const QString &password : attempts)
            logIn(login, QStringLiteral("Manager"), password);

        QCOMPARE(desk.prompts.size(), attempts.size());
        for (const QString &prompt : std::as_const(desk.prompts)) {
            QVERIFY2(prompt.contains(message), qPrintable(prompt));
            if (message == QLatin1String("settings file"))
                QVERIFY2(prompt.contains(QDir::toNativeSeparators(file)), qPrintable(prompt));
        }
        QVERIFY(!toolkit::instance<shell::Loading>());
        QVERIFY(login.isVisible());
        QCOMPARE(readAll(file), before);
    }

    // The damage is remembered only while the file stays as it was.
    void aMendedFileLetsTheClubIn()
    {
        testing::Desk desk;
        const QByteArray settings = clubSettings(desk);
        writeAll(desk.settingsPath(), QByteArray(settings.size() + 1, '\0'));
        shell::Form1 &login = toolkit::show<shell::Form1>();
        logIn(login, QStringLiteral("Manager"), clubPassword);
        writeAll(desk.settingsPath(), settings);
        logIn(login, QStringLiteral("Manager"), clubPassword);
        QCOMPARE(desk.prompts.size(), 2);
        QVERIFY2(desk.prompts[0].contains(QStringLiteral("damaged")), qPrintable(desk.prompts[0]));
        QCOMPARE(desk.prompts[1], QStringLiteral("Login successful"));
    }

    void unreadableFileLetsNobodyIn()
    {
        const FileModesApply evenToRoot;
        QVERIFY(evenToRoot.inForce());
        testing::Desk desk;
        writeAll(desk.settingsPath(), clubSettings(desk));
        QVERIFY(QFile::setPermissions(desk.settingsPath(), QFile::WriteOwner));
        shell::Form1 &login = toolkit::show<shell::Form1>();
        logIn(login, QStringLiteral("Manager"), clubPassword);
        logIn(login, QStringLiteral("Manager"), QStringLiteral("ZVQ"));
        QCOMPARE(desk.prompts.size(), 2);
        for (const QString &prompt : std::as_const(desk.prompts))
            QVERIFY2(
                prompt.contains(QDir::toNativeSeparators(desk.settingsPath())), qPrintable(prompt));
        QVERIFY(!toolkit::instance<shell::Loading>());
    }
};

TORVANE_TEST(SettingsLoginTest);

#include "settings_login_test.moc"
