#pragma once

/// Whole database files, never a server: keeping other copies of the program off a file while
/// it is replaced, copying a file with SQLite's online backup, checking a copy before it is
/// trusted, and keeping a checked copy under a name of its own (a backup, or the copy kept before
/// an upgrade).

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace torvane::data {

/// Rows in each of our tables, in allTables() order.
using RowCounts = QList<qint64>;

/// Holds the database file at path for this process alone while it lives. Every copy of the
/// program holds a shared claim on a file while it has the file open, so taking one fails at
/// once, throwing Error that tells the operator to close the other copies, when another copy
/// (or this process, on another thread) has the file open; meanwhile other copies cannot open it
/// (they are told it is being restored). A missing file is created empty.
class SoleClaim
{
public:
    explicit SoleClaim(const QString &path);
    ~SoleClaim();
    SoleClaim(const SoleClaim &) = delete;
    SoleClaim &operator=(const SoleClaim &) = delete;

private:
    std::shared_ptr<void> m_hold;
};

/// Throws Error, in the one wording every command and screen gives, when something other than
/// a regular file (a folder, a device, a pipe) is at path, through any links; a path with
/// nothing there passes.
void refuseIrregularFile(const QString &path);

/// Copies the database file at from into a new file at to with SQLite's online backup: one
/// consistent state, which saves made meanwhile by other connections neither wait for nor
/// enter. The copy is one file, with no log beside it, private to its owner and flushed to
/// disk. Returns the row counts of the state copied. Throws Error naming the file and the
/// reason (the disk is full, the file is damaged, ...) and leaves no file at to; setting stop
/// ends the copy early the same way.
RowCounts copyDatabaseFile(
    const QString &from, const QString &to, const std::atomic<bool> *stop = nullptr);

/// Checks the file at path as a copy is checked before it is trusted: a SQLite database,
/// PRAGMA integrity_check ok, and our four tables with our columns. Returns its row counts.
/// Throws Error saying what is wrong. Writes nothing.
RowCounts checkDatabaseFile(const QString &path);

/// Makes the new database file to as a checked copy: copy writes a database file at the path it
/// is given (a hidden name beside to, after what copies cut short left there is removed) and
/// returns the rows it read per table; the file is checked as checkDatabaseFile() checks it,
/// its rows counted against those, flushed to disk, and only then named to. A name another file
/// or link holds is refused, unless replace, when a file there is replaced in one step. Returns
/// the rows copied per table. Throws Error saying why, leaving nothing under to's name; setting
/// stop ends it the same way.
RowCounts keepCheckedCopy(const QString &to, const std::function<RowCounts(const QString &)> &copy,
    bool replace = false, const std::atomic<bool> *stop = nullptr);

/// A new empty file under a hidden name in folder, for a copy to be written into before it is
/// checked and renamed, so a copy cut short never carries a real name and the rename stays on
/// one file system. Throws Error when folder cannot be written.
QString newPartialCopy(const QString &folder);

/// True when path names such a hidden copy: a copy being made of a database kept elsewhere.
bool isPartialCopy(const QString &path);

/// Removes from folder the hidden copies (newPartialCopy()) that programs stopped half-way left,
/// leaving those still being written.
void removeAbandonedCopies(const QString &folder);

/// Renames from to to, a name nothing holds yet: never over a file or a link another program
/// put there meanwhile. Throws Error.
void renameNew(const QString &from, const QString &to);

/// counts as a message says them: "3 trainner, 12 member, 40 fees, 2 equipment".
QString describeRowCounts(const RowCounts &counts);

/// Makes the database file at path hold every row by itself: folds its log in and leaves it
/// in rollback-journal mode, as a copy should be kept. Throws Error when it cannot.
void makeSelfContained(const QString &path);

/// Removes the side files SQLite keeps beside the database file at path (its log, its journal
/// and their index); they belong to that file and would be played into another put in its place.
void removeSideFiles(const QString &path);

/// Removes the database file at path and its side files.
void removeDatabaseFile(const QString &path);

/// Writes what the system holds of the file or folder at path to the disk, a file through the
/// descriptor this process keeps for it. Throws Error.
void flushToDisk(const QString &path);

/// Copies the file at from byte for byte into a new file at to (owner only) and flushes it,
/// reading through the descriptor this process keeps for from, so a database that is open here
/// keeps its locks. Throws Error naming the file and the reason; to may be left partly written.
void copyFileBytes(const QString &from, const QString &to);

/// Internal to data/: keeps this process's one descriptor of the file at path (by its device and
/// inode, whatever path names it) open while the returned handle lives. Closing any descriptor of
/// a file drops every fcntl() lock the process holds on it, SQLite's among them, so every SQLite
/// connection of the process holds one of these for its file, and data/ reads, flushes and locks
/// a database file only through it. Null, with errno set, when the file cannot be opened.
std::shared_ptr<void> keepFile(const QString &path);

/// Internal to data/: the first size bytes of the file at path (fewer when it is shorter), read
/// through the kept descriptor. Throws Error when it cannot be read.
QByteArray readFileStart(const QString &path, qsizetype size);

/// Internal to data/: this process's shared claim on the database file at path, held while
/// the returned handle lives; waits a moment for a restore in progress, then throws Error.
/// A file that cannot be opened yields no claim (opening it fails later with its reason).
std::shared_ptr<void> claimShared(const QString &path);

} // namespace torvane::data
