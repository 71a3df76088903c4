#include "core/error.h"
#include "data/integrity.h"
#include "data/settings.h"
#include "data/store.h"
#include "shell/login.h"
#include "shell/screenshots.h"
#include "shell/shell.h"
#include "toolkit/painted.h"
#include "toolkit/screens.h"
#include "upkeep/copy.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

bool hasOption(int argc, char **argv, const char *name)
{
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0
            && (argv[i][length] == '\0' || argv[i][length] == '='))
            return true;
    return false;
}

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Torvane: the front desk of a fitness club."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("database"),
        QStringLiteral("Use the database LOCATION: a file path or a postgresql:// address (also "
                       "TORVANE_DATABASE)."),
        QStringLiteral("LOCATION")});
    parser.addOption({QStringLiteral("copy-to"),
        QStringLiteral("Copy every table of the database into the empty database at LOCATION, "
                       "then quit."),
        QStringLiteral("LOCATION")});
    parser.addOption(
        {QStringLiteral("set-password"), QStringLiteral("Set a new login password, then quit.")});
    parser.addOption({QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of every screen in DIR, then quit."),
        QStringLiteral("DIR")});
    // For the benchmarks only.
    QCommandLineOption firstPaint(QStringLiteral("exit-after-first-paint"),
        QStringLiteral("Print \"painted\" once the login screen is on the display, then quit."));
    firstPaint.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(firstPaint);
    QCommandLineOption everyScreen(QStringLiteral("open-every-screen"),
        QStringLiteral("Open every screen without logging in, then quit."));
    everyScreen.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(everyScreen);
}

// Reads one line from the terminal without showing what is typed.
std::string readSecret(const char *prompt)
{
    std::cerr << prompt << std::flush;
    termios saved {};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    return line;
}

int setPassword()
{
    const std::string first = readSecret("New password: ");
    const std::string second = readSecret("Type it again: ");
    if (first.empty()) {
        std::cerr << "The password may not be empty; nothing was changed.\n";
        return 1;
    }
    if (first != second) {
        std::cerr << "The two passwords differ; nothing was changed.\n";
        return 1;
    }
    torvane::data::LoginSettings().setPassword(QString::fromStdString(first));
    std::cerr << "The password is changed.\n";
    return 0;
}

void setUp(QCoreApplication &app)
{
    app.setApplicationName(QStringLiteral("torvane"));
    app.setApplicationVersion(QStringLiteral("1.00"));
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (hasOption(argc, argv, "--set-password")) {
            QCoreApplication app(argc, argv);
            setUp(app);
            QCommandLineParser parser;
            describe(parser);
            parser.process(app);
            return setPassword();
        }
        if (hasOption(argc, argv, "--copy-to")) {
            QCoreApplication app(argc, argv);
            setUp(app);
            QCommandLineParser parser;
            describe(parser);
            parser.process(app);
            if (parser.isSet(QStringLiteral("database")))
                torvane::data::setDatabaseOverride(parser.value(QStringLiteral("database")));
            return torvane::upkeep::copyToCommand(parser.value(QStringLiteral("copy-to")));
        }
        if (hasOption(argc, argv, "--screenshot"))
            qputenv("QT_QPA_PLATFORM", "offscreen");

        QApplication app(argc, argv);
        setUp(app);
        QCommandLineParser parser;
        describe(parser);
        parser.process(app);

        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        if (parser.isSet(QStringLiteral("database")))
            torvane::data::setDatabaseOverride(parser.value(QStringLiteral("database")));

        torvane::shell::install();
        if (parser.isSet(QStringLiteral("screenshot")))
            return torvane::shell::saveScreenshots(parser.value(QStringLiteral("screenshot")));
        if (parser.isSet(QStringLiteral("open-every-screen")))
            return torvane::shell::openEveryScreen();

        auto &login = torvane::toolkit::show<torvane::shell::Form1>();
        // Reads the whole file while the operator logs in, not when the first record screen
        // opens; started once the login screen is up, so as not to slow its painting.
        torvane::toolkit::afterFirstPaint(
            &login, [] { torvane::data::startIntegrityCheck(torvane::data::databaseLocation()); });
        if (parser.isSet(QStringLiteral("exit-after-first-paint"))) {
            if (!torvane::toolkit::waitUntilPainted(&login))
                return 1;
            std::cout << "painted" << std::endl;
            return 0;
        }
        return app.exec();
    } catch (const torvane::Error &error) {
        std::cerr << error.message().toStdString() << '\n';
        return 1;
    }
}
