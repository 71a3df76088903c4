#include "core/error.h"
#include "core/version.h"
#include "data/accounts.h"
#include "data/closing.h"
#include "data/filemodes.h"
#include "data/integrity.h"
#include "data/store.h"
#include "shell/dailybackup.h"
#include "shell/login.h"
#include "shell/screenshots.h"
#include "shell/shell.h"
#include "toolkit/operate.h"
#include "toolkit/painted.h"
#include "toolkit/screens.h"
#include "toolkit/signals.h"
#include "upkeep/backup.h"
#include "upkeep/copy.h"
#include "upkeep/export.h"
#include "upkeep/history.h"
#include "upkeep/staff.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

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
    parser.addOption({QStringLiteral("backup"),
        QStringLiteral("Make a checked copy of the database in the new file FILE, then quit."),
        QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("restore"),
        QStringLiteral("Replace the database by the backup FILE, keeping the current one among "
                       "the backups, then quit. Close every running copy first."),
        QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("export"),
        QStringLiteral("Write every table of the database into DIR as a CSV file, then quit."),
        QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("history"),
        QStringLiteral("Print the recorded changes to the records, newest first, one line each, "
                       "then quit.")});
    parser.addOption({QStringLiteral("table"),
        QStringLiteral("With --history: only the changes to table T (trainner, member, fees, "
                       "equipment, or accounts for the staff accounts)."),
        QStringLiteral("T")});
    parser.addOption({QStringLiteral("id"),
        QStringLiteral("With --history: only the changes to the row whose key is ID."),
        QStringLiteral("ID")});
    parser.addOption({QStringLiteral("since"),
        QStringLiteral("With --history: only the changes made at or after DATE (YYYY-MM-DD or "
                       "YYYY-MM-DDTHH:MM, UTC)."),
        QStringLiteral("DATE")});
    parser.addOption({QStringLiteral("set-password"),
        QStringLiteral("Set the password of the account Manager (or of --user), then quit.")});
    parser.addOption({QStringLiteral("user"),
        QStringLiteral("With --set-password: the account whose password is set."),
        QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("forgotten"),
        QStringLiteral("With --set-password: set it without a manager's name and password, as "
                       "when every manager forgot theirs; the history records the system "
                       "user.")});
    parser.addOption({QStringLiteral("staff"),
        QStringLiteral("Print the staff accounts, one line each, then quit.")});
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
    // For the tests of the whole program.
    QCommandLineOption operate(QStringLiteral("operate"),
        QStringLiteral("Work the screens by the steps read from standard input."));
    operate.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(operate);
}

// The options Qt's applications take out of the arguments themselves (-platform, -style, …),
// known to the parser so that a value of theirs is not taken for a stray argument.
void describeQtOptions(QCommandLineParser &parser)
{
    static const char *const withValue[] {"platform", "platformpluginpath", "platformtheme",
        "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "style",
        "stylesheet", "display", "geometry", "name", "title", "visual", "ncols", "fn", "font", "bg",
        "background", "fg", "foreground", "btn", "button", "im", "inputstyle", "qmljsdebugger"};
    static const char *const alone[] {
        "reverse", "widgetcount", "cmap", "nograb", "dograb", "sync", "testability"};
    for (const char *name : withValue) {
        QCommandLineOption option {QLatin1String(name), QString(), QStringLiteral("value")};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : alone) {
        QCommandLineOption option {QLatin1String(name)};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// What is wrong with how the program was called, read before any application exists, so that
// a mistake is told the same with or without a display.
std::optional<QString> usageProblem(QCommandLineParser &parser, const QStringList &arguments)
{
    const bool parsed = parser.parse(arguments);
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.size() == 1)
        return QStringLiteral("Unknown option '%1'.").arg(unknown.first());
    if (!unknown.isEmpty())
        return QStringLiteral("Unknown options: %1.").arg(unknown.join(QStringLiteral(", ")));
    if (!parsed)
        return parser.errorText();
    // A database named without --database would be left unused.
    if (const QStringList stray = parser.positionalArguments(); !stray.isEmpty())
        return QStringLiteral("Unexpected argument '%1': Torvane takes options only (a database "
                              "is named with --database).")
            .arg(stray.first());

    const auto set = [&](const char *name) { return parser.isSet(QLatin1String(name)); };
    QStringList commands;
    for (const char *command : {"backup", "restore", "copy-to", "export", "history", "set-password",
             "staff", "screenshot"}) {
        if (set(command))
            commands << QStringLiteral("--%1").arg(QLatin1String(command));
    }
    if (commands.size() > 1)
        return QStringLiteral("%1 cannot be given together; give one at a time.")
            .arg(commands.join(QStringLiteral(", ")));
    if (!set("history") && (set("table") || set("id") || set("since")))
        return QStringLiteral("--table, --id and --since go with --history.");
    if (!set("set-password") && set("user"))
        return QStringLiteral("--user goes with --set-password.");
    if (!set("set-password") && set("forgotten"))
        return QStringLiteral("--forgotten goes with --set-password.");
    try {
        torvane::upkeep::historyFilter(parser.value(QStringLiteral("table")),
            parser.value(QStringLiteral("id")), parser.value(QStringLiteral("since")));
    } catch (const torvane::Error &error) {
        return error.message();
    }
    for (const char *location : {"database", "copy-to"}) {
        if (!set(location))
            continue;
        try {
            torvane::data::Location(parser.value(QLatin1String(location))).check();
        } catch (const torvane::Error &error) {
            return QStringLiteral("--%1: %2").arg(QLatin1String(location), error.message());
        }
    }
    for (const char *named : {"backup", "restore", "export", "screenshot"}) {
        if (set(named) && parser.value(QLatin1String(named)).isEmpty())
            return QStringLiteral("--%1 needs a name.").arg(QLatin1String(named));
    }
    return std::nullopt;
}

// Reads one line from the terminal, without showing what is typed when it is a secret.
QString readAnswer(const QString &prompt, bool secret)
{
    std::cerr << prompt.toLocal8Bit().constData() << std::flush;
    termios saved {};
    const bool terminal = secret && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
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
    return QString::fromStdString(line);
}

// Returns only at the end of input, so whoever feeds the steps must close the stream before the
// first of them is worked. The bytes are taken as UTF-8.
QStringList readLines()
{
    QStringList lines;
    for (std::string line; std::getline(std::cin, line);)
        lines << QString::fromStdString(line);
    return lines;
}

int setPassword(const QString &user, bool forgotten)
{
    return torvane::upkeep::setPasswordCommand(
        user.isEmpty() ? QStringLiteral("Manager") : user, forgotten, readAnswer);
}

// Qt ends a program whose platform cannot start (no display, most often) with abort() and its
// advice to reinstall; while the application starts, that is told plainly instead, with exit
// status 1, and the warnings before it are kept back. Once it has started they are let through.
class PlainWithoutDisplay
{
public:
    PlainWithoutDisplay() { s_previous = qInstallMessageHandler(hold); }
    ~PlainWithoutDisplay()
    {
        qInstallMessageHandler(s_previous);
        letThrough();
    }
    PlainWithoutDisplay(const PlainWithoutDisplay &) = delete;
    PlainWithoutDisplay &operator=(const PlainWithoutDisplay &) = delete;

private:
    struct Held
    {
        QtMsgType type;
        const char *file; // Qt's own constants, as the context's texts are
        int line;
        const char *function;
        const char *category;
        QString text;
    };

    static void letThrough()
    {
        for (const Held &held : std::exchange(s_held, {}))
            s_previous(held.type,
                QMessageLogContext(held.file, held.line, held.function, held.category), held.text);
    }

    static void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type != QtFatalMsg) {
            s_held.append(
                {type, context.file, context.line, context.function, context.category, text});
            return;
        }
        if (!text.contains(QLatin1String("platform plugin"))) {
            letThrough();
            s_previous(type, context, text);
            return;
        }
        std::cerr << "torvane: Torvane is a desktop program and no display could be reached to "
                     "show its windows on (DISPLAY or WAYLAND_DISPLAY). Start it from a desktop "
                     "session, or on a machine without one under a virtual display: xvfb-run -a "
                     "torvane\n";
        std::_Exit(1);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QList<Held> s_held;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("torvane"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(torvane::version));
    QCommandLineParser parser;
    describe(parser);
    describeQtOptions(parser);
    // Qt's own options are single words after one dash (-platform, -style), as ours may be.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // This reading, before any application exists, decides its kind and its platform, and
    // refuses a mistake at once: a usage error exits 2, a failure of the work itself 1.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<QString> problem = usageProblem(parser, arguments)) {
        std::cerr << "torvane: " << problem->toStdString()
                  << "\nUsage: torvane [options]; torvane --help lists them.\n";
        return 2;
    }
    if (parser.isSet(QStringLiteral("database")))
        torvane::data::setDatabaseOverride(parser.value(QStringLiteral("database")));
    // However the program ends, the database file alone then holds every confirmed row.
    const auto connectionsClose = qScopeGuard([database = torvane::data::databaseLocation()] {
        torvane::data::closeEveryConnection(database);
    });

    // These put nothing on the display, so they run where there is none.
    const QStringList offscreen {QStringLiteral("screenshot"), QStringLiteral("help"),
        QStringLiteral("help-all"), QStringLiteral("version")};
    const bool withoutDisplay
        = std::ranges::any_of(offscreen, [&](const QString &name) { return parser.isSet(name); });
    try {
        if (parser.isSet(QStringLiteral("set-password")) && !withoutDisplay) {
            QCoreApplication app(argc, argv);
            // The accounts live in the database, which a first run makes in this folder.
            torvane::data::makePrivateFolder(
                QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
            return setPassword(
                parser.value(QStringLiteral("user")), parser.isSet(QStringLiteral("forgotten")));
        }
        // Upkeep of the records: each runs on its own and quits.
        const std::pair<QString, int (*)(const QString &)> upkeep[] {
            {QStringLiteral("copy-to"), torvane::upkeep::copyToCommand},
            {QStringLiteral("backup"), torvane::upkeep::backupCommand},
            {QStringLiteral("restore"), torvane::upkeep::restoreCommand},
            {QStringLiteral("export"), torvane::upkeep::exportCommand},
        };
        for (const auto &[option, command] : upkeep) {
            if (!parser.isSet(option) || withoutDisplay)
                continue;
            QCoreApplication app(argc, argv);
            return command(parser.value(option));
        }
        if (parser.isSet(QStringLiteral("staff")) && !withoutDisplay) {
            QCoreApplication app(argc, argv);
            return torvane::upkeep::staffCommand();
        }
        if (parser.isSet(QStringLiteral("history")) && !withoutDisplay) {
            QCoreApplication app(argc, argv);
            return torvane::upkeep::historyCommand(parser.value(QStringLiteral("table")),
                parser.value(QStringLiteral("id")), parser.value(QStringLiteral("since")));
        }
        // Pictures are taken on a display only when asked for by naming its platform (to show
        // the window manager's frames); otherwise, like help, off any display.
        const bool picturedOnDisplay = parser.isSet(QStringLiteral("screenshot"))
            && qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
            && (qEnvironmentVariableIsSet("DISPLAY")
                || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
        if (withoutDisplay && !picturedOnDisplay)
            qputenv("QT_QPA_PLATFORM", "offscreen");

        std::optional<QApplication> started;
        {
            const PlainWithoutDisplay told;
            started.emplace(argc, argv);
        }
        QApplication &app = *started;
        QGuiApplication::setDesktopFileName(QStringLiteral(TORVANE_APP_ID));
        // The registry's screens live until the program ends, and go before the application;
        // a backup still running stops first, on every way out, not only when the event loop
        // ends (after it, what it uses is torn down).
        // The login ends on the server as the program does, so no connection of this desk acts
        // for the account after it.
        const auto screensGo = qScopeGuard([] {
            torvane::shell::stopDailyBackup();
            torvane::data::signOut();
            torvane::toolkit::reset();
        });
        parser.process(app);

        torvane::data::makePrivateFolder(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

        torvane::shell::install();
        if (parser.isSet(QStringLiteral("screenshot")))
            return torvane::shell::saveScreenshots(parser.value(QStringLiteral("screenshot")));
        if (parser.isSet(QStringLiteral("open-every-screen")))
            return torvane::shell::openEveryScreen();

        auto &login = torvane::toolkit::show<torvane::shell::Form1>();
        // Reads the whole file while the operator logs in, not when the first record screen
        // opens; started once the login screen is up, so as not to slow its painting.
        torvane::toolkit::afterFirstPaint(&login, [] {
            torvane::data::startIntegrityCheck(torvane::data::databaseLocation().filePath());
        });
        // The day's backup copies the database as the login's opening leaves it, upgraded to
        // this version's layout; an upgrade under way would take the copy's ground away.
        QObject::connect(
            &login, &torvane::shell::Form1::databaseOpened, &login,
            [] { torvane::shell::startDailyBackup(torvane::data::databaseLocation()); },
            Qt::SingleShotConnection);
        if (parser.isSet(QStringLiteral("exit-after-first-paint"))) {
            if (!torvane::toolkit::waitUntilPainted(&login))
                return 1;
            std::cout << "painted" << std::endl;
            return 0;
        }
        if (parser.isSet(QStringLiteral("operate")))
            torvane::toolkit::operate(readLines());
        // A desktop logging out ends the program as &Exit does, so the file alone holds every
        // record afterwards.
        torvane::toolkit::endOnSignals();
        return app.exec();
    } catch (const torvane::Error &error) {
        std::cerr << error.message().toStdString() << '\n';
        return 1;
    }
}
