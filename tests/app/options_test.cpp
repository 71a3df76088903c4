#include "core/version.h"
#include "data/accounts.h"
#include "data/settings.h"
#include "data/store.h"
#include "tests/app/program.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <sys/stat.h>

using namespace torvane;
using torvane::testing::programEnvironment;
using torvane::testing::Run;
using torvane::testing::runProgram;

namespace {

QString settingsFile(const QTemporaryDir &home)
{
    return home.filePath(QStringLiteral("config/torvane/torvane.ini"));
}

// Each option the text names, as "-h", "--help" or "--database LOCATION", sorted.
QStringList optionsNamed(const QStringList &texts)
{
    static const QRegularExpression option(
        QStringLiteral("(?<![\\w-])(--?[A-Za-z][\\w-]*)(?:\\s+<?([A-Z]+)>?)?"));
    QStringList found;
    for (const QString &text : texts) {
        for (const QRegularExpressionMatch &match : option.globalMatch(text)) {
            const QString value = match.captured(2);
            found << (value.isEmpty() ? match.captured(1) : match.captured(1) + u' ' + value);
        }
    }
    found.sort();
    return found;
}

// What --help lists: the start of each option's line, before its description.
QStringList helpOptions()
{
    QTemporaryDir home;
    const Run run = runProgram({QStringLiteral("--help")}, {}, home);
    if (run.exitCode != 0)
        qFatal("--help failed: %s", qPrintable(run.output));
    static const QRegularExpression line(
        QStringLiteral("^  (-\\S.*?)(?:  |$)"), QRegularExpression::MultilineOption);
    QStringList starts;
    for (const QRegularExpressionMatch &match : line.globalMatch(run.output))
        starts << match.captured(1);
    return optionsNamed(starts);
}

// What the manual page's OPTIONS section lists: the line after each .TP.
QStringList manualOptions()
{
    QFile page(QStringLiteral(TORVANE_MANPAGE));
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read %s", TORVANE_MANPAGE);
    const QStringList lines = QString::fromUtf8(page.readAll()).split(u'\n');
    const auto begin = std::find(lines.cbegin(), lines.cend(), QStringLiteral(".SH OPTIONS"));
    QStringList entries;
    for (auto at = begin; at != lines.cend() && std::next(at) != lines.cend(); ++at) {
        if (at != begin && at->startsWith(QLatin1String(".SH ")))
            break;
        if (*at == QLatin1String(".TP"))
            entries << std::next(at)->section(u' ', 1).remove(u'"').replace(
                QLatin1String("\\-"), QLatin1String("-"));
    }
    return optionsNamed(entries);
}

// The items of list not in other.
QStringList missingFrom(const QStringList &list, const QStringList &other)
{
    QStringList missing;
    std::ranges::copy_if(list, std::back_inserter(missing),
        [&](const QString &item) { return !other.contains(item); });
    return missing;
}

// What bash offers for the last of words, with the program's completion loaded, in folder.
QStringList completed(const QStringList &words, const QString &folder)
{
    QProcess bash;
    bash.setWorkingDirectory(folder);
    bash.start(QStringLiteral("bash"),
        QStringList {QStringLiteral("-c"),
            QStringLiteral("source \"$1\" && COMP_WORDS=(\"${@:2}\") && COMP_CWORD=$(($# - 2)) "
                           "&& _torvane && printf '%s\\n' \"${COMPREPLY[@]}\""),
            QStringLiteral("bash"), QStringLiteral(TORVANE_COMPLETION)}
            + words);
    if (!bash.waitForFinished(30000) || bash.exitStatus() != QProcess::NormalExit)
        qFatal("bash did not complete");
    QStringList offered
        = QString::fromLocal8Bit(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    offered.sort();
    return offered;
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
        QTest::newRow("Qt's own options, joined and alone")
            << QStringList {QStringLiteral("-style=fusion"), QStringLiteral("-reverse"),
                   QStringLiteral("--version")}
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
        QTest::newRow("short password")
            << QStringList {QStringLiteral("--set-password")} << QByteArray("seven c\nseven c\n")
            << 1 << QStringLiteral("A password needs at least 8 characters.");
        QTest::newRow("--user alone")
            << QStringList {QStringLiteral("--user"), QStringLiteral("Dana")} << QByteArray() << 2
            << QStringLiteral("--user goes with --set-password.");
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

    // Without a display the windows cannot open: said plainly, with the way to a virtual one.
    void needsADisplay_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("X11 without DISPLAY") << QStringLiteral("xcb") << QStringList();
        QTest::newRow("no platform named") << QString() << QStringList();
        QTest::newRow("a database named") << QStringLiteral(
            "xcb") << QStringList {QStringLiteral("--database"), QStringLiteral("club.sqlite")};
    }

    void needsADisplay()
    {
        QFETCH(QString, platform);
        QFETCH(QStringList, arguments);
        QTemporaryDir home;
        const Run run = runProgram(arguments, {}, home, platform);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.startsWith(QLatin1String("torvane: Torvane is a desktop program")),
            qPrintable(run.output));
        QVERIFY2(run.output.contains(QLatin1String("xvfb-run -a torvane")), qPrintable(run.output));
        QVERIFY2(!run.output.contains(QLatin1String("Reinstalling")), qPrintable(run.output));
        QVERIFY2(!run.output.contains(QLatin1String("qt.qpa")), qPrintable(run.output));
    }

    // A mistake in how the program is called is told before anything starts, display or not,
    // with the usage line, and exits 2; nothing is made.
    void usageErrorsExitTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        const auto row = [](const char *name, QStringList arguments, const QString &says) {
            QTest::newRow(name) << arguments << says;
        };
        row("a mistyped option", {QStringLiteral("--sett-password")},
            QStringLiteral("torvane: Unknown option 'sett-password'."));
        row("a value missing", {QStringLiteral("--backup")},
            QStringLiteral("torvane: Missing value after '--backup'."));
        row("an empty database", {QStringLiteral("--database"), QString()},
            QStringLiteral("torvane: --database: The database location is empty"));
        row("an address not understood",
            {QStringLiteral("--database"), QStringLiteral("mysql://desk:s3cret@club-db/torvane"),
                QStringLiteral("--backup"), QStringLiteral("out.sqlite")},
            QStringLiteral("torvane: --database: Torvane does not read mysql:// addresses: a "
                           "database is a file path or a postgresql:// address."));
        row("a copy to nowhere", {QStringLiteral("--copy-to"), QString()},
            QStringLiteral("torvane: --copy-to: The database location is empty"));
        row("an empty file name", {QStringLiteral("--backup"), QString()},
            QStringLiteral("torvane: --backup needs a name."));
        row("two commands",
            {QStringLiteral("--backup"), QStringLiteral("a.sqlite"), QStringLiteral("--restore"),
                QStringLiteral("b.sqlite")},
            QStringLiteral("torvane: --backup, --restore cannot be given together"));
        row("--table alone", {QStringLiteral("--table"), QStringLiteral("member")},
            QStringLiteral("torvane: --table, --id and --since go with --history."));
        row("--since alone", {QStringLiteral("--since"), QStringLiteral("2024-05-01")},
            QStringLiteral("torvane: --table, --id and --since go with --history."));
        row("a stray argument", {QStringLiteral("club.sqlite")},
            QStringLiteral("torvane: Unexpected argument 'club.sqlite': Torvane takes options "
                           "only (a database is named with --database)."));
        row("a stray argument after Qt's own option",
            {QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("club.sqlite")},
            QStringLiteral("torvane: Unexpected argument 'club.sqlite'"));
        row("a stray argument after a command",
            {QStringLiteral("--history"), QStringLiteral("member")},
            QStringLiteral("torvane: Unexpected argument 'member'"));
    }

    void usageErrorsExitTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        QTemporaryDir home;
        const Run run = runProgram(arguments, {}, home); // no display at all
        QVERIFY2(run.output.startsWith(says), qPrintable(run.output));
        QVERIFY2(run.output.endsWith(
                     QStringLiteral("\nUsage: torvane [options]; torvane --help lists them.\n")),
            qPrintable(run.output));
        QCOMPARE(run.output.count(u'\n'), 2);
        QVERIFY(!run.output.contains(QStringLiteral("s3cret")));
        QCOMPARE(run.exitCode, 2);
        QVERIFY(QDir(home.path()).isEmpty());
    }

    // A failure of the work itself is said once, not again by the log, and exits 1.
    void aFailureIsSaidOnce_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("says");
        QTest::newRow("not a database")
            << QStringLiteral("notes.txt") << QStringLiteral("is not a Torvane database");
        QTest::newRow("a server out of reach")
            << QStringLiteral("postgresql://desk@127.0.0.1:1/torvane?connect_timeout=5")
            << QStringLiteral("cannot connect");
    }

    void aFailureIsSaidOnce()
    {
        QFETCH(QString, database);
        QFETCH(QString, says);
        QTemporaryDir home;
        if (!database.contains(QLatin1String("://")))
            database = home.filePath(database);
        QFile notes(home.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Not a database, but notes long enough to fill a header and then some.\n");
        notes.close();
        const Run run
            = runProgram({QStringLiteral("--database"), database, QStringLiteral("--backup"),
                             home.filePath(QStringLiteral("out.sqlite"))},
                {}, home);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.count(says) == 1, qPrintable(run.output));
        QVERIFY(!QFile::exists(home.filePath(QStringLiteral("out.sqlite"))));
    }

    // Before the first start the default database's folder is not there yet: each command that
    // reads the records says so, makes nothing, and exits 1.
    void beforeTheFirstStart_data()
    {
        QTest::addColumn<QStringList>("arguments"); // HOME stands for the test's folder
        QTest::newRow("--staff") << QStringList {QStringLiteral("--staff")};
        QTest::newRow("--history") << QStringList {QStringLiteral("--history")};
        QTest::newRow("--export") << QStringList {
            QStringLiteral("--export"), QStringLiteral("HOME/export")};
        QTest::newRow("--backup") << QStringList {
            QStringLiteral("--backup"), QStringLiteral("HOME/backup.sqlite")};
    }

    void beforeTheFirstStart()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir home;
        arguments.replaceInStrings(QStringLiteral("HOME"), home.path());
        const Run run = runProgram(arguments, {}, home);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.output,
            QStringLiteral("No club records yet at \"%1\"; start Torvane once to make them.\n")
                .arg(home.filePath(QStringLiteral("data/torvane/database1.sqlite"))));
        QCOMPARE(
            QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        // A database named that is not there is told as such.
        const QString missing = home.filePath(QStringLiteral("club.sqlite"));
        const Run named
            = runProgram(QStringList {QStringLiteral("--database"), missing} + arguments, {}, home);
        QCOMPARE(named.exitCode, 1);
        QVERIFY2(named.output.contains(QLatin1String("There is no database file")),
            qPrintable(named.output));
    }

    // A folder, a device or a pipe is no database: every command and the login refuse it in the
    // same words, at once, and change nothing.
    void refusesWhatIsNotAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("arguments"); // NOTAFILE and HOME stand for their paths
        QTest::addColumn<QByteArray>("input");
        const QByteArray logIn = "type Form1.Text1 Manager\ntype Form1.Text2 ZVQ\n"
                                 "click Form1.Command1\nclick Form1.Command2\n";
        const QStringList database {QStringLiteral("--database"), QStringLiteral("NOTAFILE")};
        for (const char *kind : {"folder", "device", "pipe"}) {
            const auto row = [&](const char *name, const QStringList &arguments,
                                 const QByteArray &input = {}) {
                QTest::addRow("%s: %s", kind, name)
                    << QString::fromLatin1(kind) << arguments << input;
            };
            row("the login", database + QStringList {QStringLiteral("--operate")}, logIn);
            row("--staff", database + QStringList {QStringLiteral("--staff")});
            row("--history", database + QStringList {QStringLiteral("--history")});
            row("--export",
                database + QStringList {QStringLiteral("--export"), QStringLiteral("HOME/out")});
            row("--backup",
                database
                    + QStringList {QStringLiteral("--backup"), QStringLiteral("HOME/b.sqlite")});
            row("--copy-to from it",
                database
                    + QStringList {QStringLiteral("--copy-to"), QStringLiteral("HOME/c.sqlite")});
            row("--copy-to into it",
                {QStringLiteral("--database"), QStringLiteral("HOME/club.sqlite"),
                    QStringLiteral("--copy-to"), QStringLiteral("NOTAFILE")});
            row("--restore of it",
                {QStringLiteral("--database"), QStringLiteral("HOME/club.sqlite"),
                    QStringLiteral("--restore"), QStringLiteral("NOTAFILE")});
        }
    }

    void refusesWhatIsNotAFile()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QTemporaryDir home;
        QString path = home.filePath(QStringLiteral("not-a-file"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("not-a-file")));
        else if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            path = QStringLiteral("/dev/zero");
        // A club, for the commands that copy into or restore over it.
        const QString club = home.filePath(QStringLiteral("club.sqlite"));
        torvane::testing::logInAsManager(club, home.path());
        torvane::data::signOut();
        torvane::data::setSettingsOverride({});
        arguments.replaceInStrings(QStringLiteral("NOTAFILE"), path);
        arguments.replaceInStrings(QStringLiteral("HOME"), home.path());

        QProcess program;
        torvane::testing::startProgram(
            program, arguments, input, programEnvironment(home, QStringLiteral("offscreen")));
        const bool ended = program.waitForFinished(30000);
        if (!ended) {
            program.kill();
            program.waitForFinished(10000);
        }
        const QString output = QString::fromLocal8Bit(program.readAll());
        QVERIFY2(ended, "it did not end within 30 s");
        const QString said
            = QStringLiteral("\"%1\" is not a regular file, so it cannot be a database.").arg(path);
        QVERIFY2(output.contains(said), qPrintable(output));
        if (input.isEmpty())
            QCOMPARE(program.exitCode(), 1);
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(path).isEmpty());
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

        // The database's first account has it too; another account is set by name.
        const Run staff = runProgram({QStringLiteral("--staff")}, {}, home);
        QCOMPARE(staff.exitCode, 0);
        QVERIFY2(
            staff.output.contains(QStringLiteral("Manager\tManager\tactive\tnever logged in\n")),
            qPrintable(staff.output));
        const Run nobody = runProgram(
            {QStringLiteral("--set-password"), QStringLiteral("--user"), QStringLiteral("Dana")},
            QByteArray("Manager\nStr0ng pass\nStr0ng pass\nStr0ng pass\n"), home);
        QCOMPARE(nobody.exitCode, 1);
        QVERIFY2(nobody.output.contains(QStringLiteral("There is no account named \"Dana\".")),
            qPrintable(nobody.output));
    }

    // Every option --help lists, with the name of its value, and no other (the hidden ones
    // for benchmarks and tests are for nobody to read about).
    void manualPageListsTheOptionsOfHelp()
    {
        const QStringList help = helpOptions();
        const QStringList manual = manualOptions();
        QVERIFY2(help.contains(QStringLiteral("--database LOCATION")), qPrintable(help.join(u' ')));
        QVERIFY2(help == manual,
            qPrintable(QStringLiteral("only in --help: %1; only in the manual page: %2")
                           .arg(missingFrom(help, manual).join(QLatin1String(", ")),
                               missingFrom(manual, help).join(QLatin1String(", ")))));
    }

    void completionOffersTheLongOptionsOfHelp()
    {
        QStringList longOptions;
        for (const QString &option : helpOptions())
            if (option.startsWith(QLatin1String("--")))
                longOptions << option.section(u' ', 0, 0);
        QTemporaryDir folder;
        const QStringList offered
            = completed({QStringLiteral("torvane"), QStringLiteral("--")}, folder.path());
        QVERIFY2(offered == longOptions,
            qPrintable(QStringLiteral("only in --help: %1; only offered: %2")
                           .arg(missingFrom(longOptions, offered).join(QLatin1String(", ")),
                               missingFrom(offered, longOptions).join(QLatin1String(", ")))));
    }

    // In a folder holding the folder club-export and the file notes.txt.
    void completionOffersValues_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("offered");
        const QStringList both {QStringLiteral("club-export"), QStringLiteral("notes.txt")};
        QTest::newRow("--table") << QStringList {QStringLiteral("--history"),
            QStringLiteral("--table"), QString()}
                                 << QStringList {QStringLiteral("accounts"),
                                        QStringLiteral("equipment"), QStringLiteral("fees"),
                                        QStringLiteral("member"), QStringLiteral("trainner")};
        QTest::newRow("--table=m") << QStringList {QStringLiteral("--table"), QStringLiteral("="),
            QStringLiteral("m")} << QStringList {QStringLiteral("member")};
        QTest::newRow("--export") << QStringList {QStringLiteral("--export"), QString()}
                                  << QStringList {QStringLiteral("club-export")};
        QTest::newRow("--screenshot=") << QStringList {QStringLiteral("--screenshot"),
            QStringLiteral("=")} << QStringList {QStringLiteral("club-export")};
        QTest::newRow("--backup") << QStringList {QStringLiteral("--backup"), QString()} << both;
        QTest::newRow("--database")
            << QStringList {QStringLiteral("--database"), QString()} << both;
        QTest::newRow("--since") << QStringList {QStringLiteral("--since"), QString()}
                                 << QStringList();
    }

    void completionOffersValues()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, offered);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("club-export")));
        QFile notes(folder.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        QCOMPARE(
            completed(QStringList {QStringLiteral("torvane")} + words, folder.path()), offered);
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
            (QStringList {QStringLiteral("Form2-incomeTab.png"),
                QStringLiteral("Form2-membersTab.png"), QStringLiteral("Form2-staffTab.png"),
                QStringLiteral("Form2.png"), QStringLiteral("Form3.png"),
                QStringLiteral("Form4.png"), QStringLiteral("Form5.png"),
                QStringLiteral("Form6.png"), QStringLiteral("Form7.png"),
                QStringLiteral("fees.png"), QStringLiteral("login.png"), QStringLiteral("main.png"),
                QStringLiteral("splash.png")}));
    }
};

TORVANE_TEST(OptionsTest);

#include "options_test.moc"
