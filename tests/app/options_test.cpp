#include "core/version.h"
#include "data/settings.h"
#include "data/store.h"
#include "tests/app/program.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace torvane;
using torvane::testing::Run;
using torvane::testing::runProgram;

namespace {

QString settingsFile(const QTemporaryDir &home)
{
    return home.filePath(QStringLiteral("config/torvane/torvane.ini"));
}

} // namespace

// The program's options, read the way a shell passes them; each that shows nothing runs where
// there is no display.
class OptionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        const QString version = QStringLiteral("torvane %1\n").arg(QLatin1String(torvane::version));
        QTest::newRow("--version")
            << QStringList {QStringLiteral("--version")} << QByteArray() << 0 << version;
        QTest::newRow("Qt's own option first") << QStringList {QStringLiteral("-style"),
            QStringLiteral("fusion"), QStringLiteral("--version")}
                                               << QByteArray() << 0 << version;
        QTest::newRow("--help") << QStringList {QStringLiteral("--help")} << QByteArray() << 0
                                << QStringLiteral("--set-password");
        QTest::newRow("--help names --export")
            << QStringList {QStringLiteral("--help")} << QByteArray() << 0
            << QStringLiteral("--export <DIR>");
        QTest::newRow("passwords that differ")
            << QStringList {QStringLiteral("--set-password")} << QByteArray("one\ntwo\n") << 1
            << QStringLiteral("The two passwords differ; nothing was changed.");
        QTest::newRow("empty password")
            << QStringList {QStringLiteral("--set-password")} << QByteArray("\n\n") << 1
            << QStringLiteral("The password may not be empty");
    }

    void answersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QTemporaryDir home;
        const Run run = runProgram(arguments, input, home);
        QVERIFY2(run.output.contains(says), qPrintable(run.output));
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode != 0)
            QVERIFY(!QFile::exists(settingsFile(home)));
    }

    // Told only once the application has started, which may need a display.
    void aMistypedOptionIsNamed()
    {
        QTemporaryDir home;
        const Run run = runProgram(
            {QStringLiteral("--sett-password")}, {}, home, QStringLiteral("offscreen"));
        QVERIFY2(run.output.contains(QStringLiteral("Unknown option 'sett-password'.")),
            qPrintable(run.output));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFile::exists(settingsFile(home)));
    }

    void setPasswordReplacesTheLogin()
    {
        QTemporaryDir home;
        const Run run = runProgram(
            {QStringLiteral("--set-password")}, QByteArray("Str0ng pass\nStr0ng pass\n"), home);
        QVERIFY2(run.output.contains(QStringLiteral("The password is changed.")),
            qPrintable(run.output));
        QCOMPARE(run.exitCode, 0);
        const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(home.filePath(QStringLiteral("config/torvane"))) & everyone,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        data::setSettingsOverride(settingsFile(home));
        const data::LoginSettings login;
        const bool newOneLetsIn
            = login.verify(QStringLiteral("Manager"), QStringLiteral("Str0ng pass"));
        const bool oldOneLetsIn = login.verify(QStringLiteral("Manager"), QStringLiteral("ZVQ"));
        data::setSettingsOverride({});
        QVERIFY(newOneLetsIn);
        QVERIFY(!oldOneLetsIn);
    }

    void screenshotsNeedNoDisplay_data()
    {
        QTest::addColumn<bool>("joined");
        QTest::newRow("--screenshot DIR") << false;
        QTest::newRow("--screenshot=DIR") << true;
    }

    void screenshotsNeedNoDisplay()
    {
        QFETCH(bool, joined);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("pictures"));
        const Run run = runProgram(joined ? QStringList {QStringLiteral("--screenshot=") + folder}
                                          : QStringList {QStringLiteral("--screenshot"), folder},
            {}, home);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        const QStringList pictures
            = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        QCOMPARE(pictures,
            (QStringList {QStringLiteral("Form2.png"), QStringLiteral("Form3.png"),
                QStringLiteral("Form4.png"), QStringLiteral("Form5.png"),
                QStringLiteral("Form6.png"), QStringLiteral("Form7.png"),
                QStringLiteral("fees.png"), QStringLiteral("login.png"), QStringLiteral("main.png"),
                QStringLiteral("splash.png")}));
    }
};

TORVANE_TEST(OptionsTest);

#include "options_test.moc"
