/*
 * Gives the tests their shared support: a registry of test classes with a runner that picks from
 * it by name, helpers that work a screen's controls or read back what was stored, and objects that
 * redirect the program's global hooks while they live. Test classes register themselves during
 * static initialization, and runAll later matches the command line against them and hands each
 * chosen class to QtTest. Desk, LogCapture and Workspace install their hooks on construction and
 * clear them on destruction, so they must outlive the code that uses the hooks.
 */
#include "tests/support/testsupport.h"

#include "data/accounts.h"
#include "data/cursor.h"
#include "data/store.h"
#include "data/tables.h"
#include "toolkit/filedialog.h"
#include "toolkit/prompts.h"
#include "toolkit/screens.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace torvane::testing {

namespace {
// The meta-object lets names be matched without building a test; make builds the object only when
// its class is about to run.
struct Registered
{
    const QMetaObject *meta;
    std::function<std::unique_ptr<QObject>()> make;
};

std::vector<Registered> &registry()
{
    // A local static is built on the first call, so registrations from other files work whatever
    // order their static initializers run in.
    static std::vector<Registered> tests;
    return tests;
}

bool hasFunction(const QMetaObject *meta, const QByteArray &function)
{
    QByteArray name = function;
    // Cuts at the first colon, then at a parenthesis: "another:two" becomes "another" and
    // "target()" becomes "target".
    for (char end : {':', '('})
        if (const qsizetype at = name.indexOf(end); at >= 0)
            name.truncate(at);
    // A class's test functions include those it inherits from another test class.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i)
        if (meta->method(i).name() == name)
            return true;
    return false;
}

// What one name picks of test: all of it ("ReportsTest"), or the function it names, for
// QtTest ("function", "function:case", "ReportsTest::function:case"); none when nothing.
enum class Picked { Nothing, Whole, Function };

// Writes to function on the way to its answer, so the text there is meant for use only when the
// result is Function. "RunnerTargets::another:two" leaves "another:two", keeping the case for
// QtTest.
Picked pick(const QMetaObject *test, const QByteArray &name, QByteArray *function)
{
    const QByteArray className = test->className();
    if (name == className)
        return Picked::Whole;
    *function = name;
    if (const qsizetype scope = name.indexOf("::"); scope >= 0) {
        if (name.left(scope) != className)
            return Picked::Nothing;
        *function = name.mid(scope + 2);
    }
    return hasFunction(test, *function) ? Picked::Function : Picked::Nothing;
}
} // namespace

void click(const QWidget &screen, const QString &name)
{
    auto *target = control<QAbstractButton>(screen, name);
    const bool option = qobject_cast<QRadioButton *>(target);
    // A null QPoint makes QTest click the middle of the widget, which for an option button may lie
    // outside its indicator and text.
    QTest::mouseClick(
        target, Qt::LeftButton, {}, option ? QPoint(6, target->height() / 2) : QPoint());
}

void type(const QWidget &screen, const QString &name, const QString &text)
{
    QLineEdit *box = control<QLineEdit>(screen, name);
    // The first key typed replaces the selection. Real key events go through the box's validator
    // and input mask, which setText would not do for the validator.
    box->selectAll();
    QTest::keyClicks(box, text);
}

QList<QStringList> rowsOf(const QString &path, const data::TableLayout &table)
{
    data::TableCursor rows(path, table);
    QList<QStringList> all;
    for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
        QStringList row;
        for (int column = 0; column < table.columns.size(); ++column) {
            // The index still counts the columns left out, so field() gets the right one, while
            // the resulting row is shorter than table.columns.
            if (!table.columns.at(column).setByDatabase)
                row << rows.field(column);
        }
        all << row;
    }
    return all;
}

QImage firstImage(const QByteArray &pdf)
{
    const qsizetype object = pdf.indexOf("/Subtype /Image");
    // A failed search gives -1, and -1 + 7 is 6, which the check for start < 7 below catches.
    const qsizetype start = pdf.indexOf("stream\n", object) + 7;
    const qsizetype end = pdf.indexOf("endstream", start);
    if (object < 0 || start < 7 || end < 0)
        return {};
    return QImage::fromData(pdf.mid(start, end - start));
}

int registerTest(const QMetaObject *meta, std::function<std::unique_ptr<QObject>()> make)
{
    // The size returned gives TORVANE_TEST a value to initialize its static with, which is what
    // makes the call run before main.
    registry().push_back({meta, std::move(make)});
    return int(registry().size());
}

QStringList sinceTheNumbers(bool server)
{
    QStringList statements;
    if (server)
        statements << QStringLiteral("DROP TRIGGER torvane_cover ON fees")
                   << QStringLiteral("DROP TRIGGER torvane_cover ON member");
    else // the history's triggers on fees name the column too
        for (const char *trigger :
            {"fees_cover_extend", "fees_cover_remake", "fees_cover_update", "fees_cover_delete",
                "member_cover_insert", "member_cover_update", "member_cover_delete",
                "fees_history_insert", "fees_history_update", "fees_history_delete"})
            statements << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger));
    // Run these in list order: SQLite refuses to drop a column that a trigger still names, so the
    // triggers go first and the column last.
    return statements << QStringLiteral("DROP TABLE member_cover")
                      << QStringLiteral("DROP TABLE fee_months")
                      << QStringLiteral("DROP TABLE IF EXISTS cover_days")
                      << QStringLiteral("ALTER TABLE fees DROP COLUMN \"Paid On\"");
}

// Each class gets the options and the functions named of its own; a run that names tests runs
// only what they name, and a name that names nothing fails it before anything runs.
int runAll(int argc, char **argv)
{
    // Options whose value is the next argument. Without this list the 5 in "-seed 5" would be
    // taken for a test name and refused.
    static const QByteArrayList takesValue {"-o", "-maxwarnings", "-eventdelay", "-keydelay",
        "-mousedelay", "-seed", "-iterations", "-median"};
    std::vector<char *> options {argv[0]};
    QByteArrayList names;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (!arg.startsWith('-')) {
            names << arg;
            continue;
        }
        options.push_back(argv[i]);
        if (takesValue.contains(arg) && i + 1 < argc)
            options.push_back(argv[++i]);
    }
    QByteArrayList unknown;
    // A name is good as soon as one registered class knows it; the classes that don't are passed
    // over later.
    for (const QByteArray &name : names) {
        QByteArray function;
        if (std::ranges::none_of(registry(), [&](const Registered &test) {
                return pick(test.meta, name, &function) != Picked::Nothing;
            }))
            unknown << '"' + name + '"';
    }
    if (!unknown.isEmpty()) {
        std::fprintf(stderr, "No test function or class here is named %s.\n",
            unknown.join(", ").constData());
        return 1;
    }
    int failed = 0;
    for (const Registered &test : registry()) {
        // A fresh copy for each class, so that functions picked from one are not passed to the
        // next.
        std::vector<char *> args = options;
        QByteArrayList functions;
        // Naming a class outweighs naming its functions: "RunnerTargets target" runs the whole
        // class, with no function passed on.
        bool whole = names.isEmpty();
        for (const QByteArray &name : names) {
            QByteArray function;
            const Picked picked = pick(test.meta, name, &function);
            whole = whole || picked == Picked::Whole;
            if (picked == Picked::Function)
                functions << function;
        }
        // QtTest runs every function when given none, so a class that no name picks must be
        // skipped here.
        if (!whole && functions.isEmpty())
            continue;
        // The loop takes references because args keeps bare pointers into these arrays, which must
        // last until qExec returns.
        if (!whole)
            for (QByteArray &function : functions)
                args.push_back(function.data());
        failed += QTest::qExec(test.make().get(), int(args.size()), args.data());
    }
    return failed;
}

void logInAsManager(const QString &location, const QString &folder)
{
    data::setSettingsOverride(QDir(folder).filePath(QStringLiteral("torvane.ini")));
    // QVERIFY returns from this function only, so after a failed login the caller carries on
    // unless it checks for the failure.
    QVERIFY(data::Accounts(location).login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
}

Desk::Desk()
{
    data::setDatabaseOverride(databasePath());
    data::setSettingsOverride(settingsPath());
    // The functions given here and below hold this Desk's address, so the destructor has to take
    // them back.
    toolkit::setPromptSink({
        [this](const QString &prompt) { prompts << prompt; },
        [this](const QString &question) {
            questions << question;
            return answers.isEmpty() ? false : answers.takeFirst();
        },
        [this](const QString &) { return saveFileName; },
    });
    toolkit::setEndHook([this] { ended = true; });
    // An empty queue counts as cancel, just as a queued nullopt does.
    toolkit::FileOpenDialog::setChooser([this](QWidget *) -> std::optional<QString> {
        return chosenFiles.isEmpty() ? std::nullopt : chosenFiles.takeFirst();
    });
}

Desk::~Desk()
{
    // The members outlive this body, so the lists and the folder still exist while the screens are
    // reset; the folder is removed afterwards.
    toolkit::reset();
    toolkit::setEndHook({});
    toolkit::FileOpenDialog::setChooser({});
    toolkit::setPromptSink({});
    data::setDatabaseOverride({});
    data::setSettingsOverride({});
    data::signOut();
}

QString Desk::databasePath() const
{
    return m_dir.filePath(QStringLiteral("database1.sqlite"));
}

QString Desk::settingsPath() const
{
    return m_dir.filePath(QStringLiteral("torvane.ini"));
}

namespace {
// The message handler is a plain function and finds its LogCapture through these two variables, so
// only one may live at a time.
LogCapture *capturing = nullptr;
QtMessageHandler previousHandler = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QLatin1String category(context.category ? context.category : "");
    if (!capturing || !category.startsWith(QLatin1String("torvane."))) {
        if (previousHandler)
            previousHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    static const QHash<QtMsgType, QString> levels {{QtDebugMsg, QStringLiteral("debug")},
        {QtInfoMsg, QStringLiteral("info")}, {QtWarningMsg, QStringLiteral("warning")},
        {QtCriticalMsg, QStringLiteral("critical")}, {QtFatalMsg, QStringLiteral("fatal")}};
    // Passing all three texts in one arg() call keeps a "%1" inside the message from being
    // replaced.
    capturing->lines << QStringLiteral("%1 %2: %3").arg(category, levels.value(type), message);
}
} // namespace

LogCapture::LogCapture(const QString &rules)
    : m_ruled(!rules.isEmpty())
{
    previousHandler = qInstallMessageHandler(capture);
    capturing = this;
    if (m_ruled)
        QLoggingCategory::setFilterRules(rules);
}

LogCapture::~LogCapture()
{
    if (m_ruled)
        QLoggingCategory::setFilterRules({});
    // Cleared before the handler is restored, so a message arriving in between goes on to the
    // previous handler.
    capturing = nullptr;
    qInstallMessageHandler(previousHandler);
}

Workspace::Workspace()
{
    toolkit::setMdiHost([this] { return &m_area; });
}

Workspace::~Workspace()
{
    // The host function returns the address of m_area, so it is withdrawn before that member is
    // destroyed.
    toolkit::setMdiHost({});
}

} // namespace torvane::testing

namespace torvane::testing {

bool holdsSqliteLock(const QString &path)
{
    struct stat status
    { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    // "1: POSIX  ADVISORY  READ 5040 fe:00:10952913 1073741826 1073742335"; a waiting lock
    // has "->" after its number.
    const QString file = QStringLiteral("%1:%2:%3")
                             .arg(major(status.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(minor(status.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(quint64(status.st_ino));
    // 0x40000000 is 1073741824, so the lock looked for starts at 1073741826, the first number of
    // the range in the sample line.
    const QString sharedFirst = QString::number(0x40000000 + 2); // SQLite's pending byte + 2
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/locks");
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QByteArray &line : locks.readAll().split('\n')) {
        QStringList fields = QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts);
        fields.removeAll(QStringLiteral("->"));
        // With "->" gone the sample splits into eight fields: 1 is the kind, 4 the process, 5 the
        // file and 6 the first byte.
        if (fields.size() >= 8 && fields.at(1) == QLatin1String("POSIX") && fields.at(4) == self
            && fields.at(5) == file && fields.at(6) == sharedFirst)
            return true;
    }
    return false;
}

} // namespace torvane::testing
