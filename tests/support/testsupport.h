#pragma once

#include <QImage>
#include <QMdiArea>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace torvane::data {
struct TableLayout;
}

namespace torvane::testing {

/// The control called name on screen; fails loudly when the screen has none.
template<class T>
T *control(const QObject &screen, const QString &name)
{
    T *found = screen.findChild<T *>(name);
    if (!found)
        qFatal("%s has no control %s", qPrintable(screen.objectName()), qPrintable(name));
    return found;
}

/// Clicks the button called name on screen as the operator does; an option button takes the
/// click on its round indicator, at its left end.
void click(const QWidget &screen, const QString &name);

/// Types text into the box called name on screen, over what it held.
void type(const QWidget &screen, const QString &name, const QString &text);

/// The rows of table in the file at path as a cursor of the program's own reads them, each as
/// the texts of the columns a desk writes (not those the database sets itself).
QList<QStringList> rowsOf(const QString &path, const data::TableLayout &table);

/// True while this process holds SQLite's shared lock on the database file at path, as
/// /proc/locks shows it: the POSIX lock on its shared bytes that a connection in WAL mode keeps
/// while it is open, which tells another program closing the file that it is not the last.
bool holdsSqliteLock(const QString &path);

/// The first picture on a PDF page, or a null image when there is none (Qt stores a printed
/// screen as a JPEG stream).
QImage firstImage(const QByteArray &pdf);

/// The statements that take from a database of this build what came after the layout numbers
/// beside them (the payment days and what the reports read), so that with its number gone it
/// has what a build from before the numbers made (on a file, without the history's triggers on
/// fees, which name the payment day).
QStringList sinceTheNumbers(bool server);

/// Registers a test class; the folder's executable runs every registered class in turn.
int registerTest(const QMetaObject *meta, std::function<std::unique_ptr<QObject>()> make);
int runAll(int argc, char **argv);

#define TORVANE_TEST(Class)                                                                        \
    static const int torvane_registered_##Class = ::torvane::testing::registerTest(                \
        &Class::staticMetaObject, [] { return std::make_unique<Class>(); })

/// Records every message-box prompt instead of showing it, answers questions with the queued
/// answers (No when none is queued), and gives each test its own database file and settings.
/// Resets the screen registry when it goes.
/// Logs in at location as the login screen does, with the login the settings hold at first
/// (Manager, ZVQ), which becomes the database's first account; those settings are kept in folder.
/// The login stays until data::signOut() (a Desk's end signs out too).
void logInAsManager(const QString &location, const QString &folder);

class Desk
{
public:
    Desk();
    ~Desk();

    QString databasePath() const;
    QString settingsPath() const;
    QString dirPath() const { return m_dir.path(); }

    QStringList prompts;
    QStringList questions;
    QList<bool> answers;
    std::optional<QString> saveFileName;
    bool ended = false;

    /// Queues the file names the file-open dialog returns; nullopt means cancel.
    QList<std::optional<QString>> chosenFiles;

private:
    QTemporaryDir m_dir;
};

/// Collects what the program logs (its "torvane." categories) while it lives, as lines
/// "category level: message"; other messages go on to the handler before it. rules, when
/// given, are logging filter rules in force meanwhile; without them the program's defaults hold.
class LogCapture
{
public:
    explicit LogCapture(const QString &rules = {});
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines;

private:
    bool m_ruled;
};

/// A workspace standing in for the main window's, so MDI screens open as they do there.
/// Hosts them from construction until it goes.
class Workspace
{
public:
    Workspace();
    ~Workspace();

private:
    QMdiArea m_area;
};

} // namespace torvane::testing
