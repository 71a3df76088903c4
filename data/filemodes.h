#pragma once

// Members' records stay readable by their owner only on a computer the desk shares.

#include <QString>

namespace torvane::data {

/// Creates the folder path and any missing parents, each readable by its owner only (0700),
/// whatever the umask. A folder that already exists keeps its mode. False when it cannot be
/// created.
bool makePrivateFolder(const QString &path);

/// Creates path as an empty file readable and writable by its owner only (0600), whatever the
/// umask, so that SQLite, which gives its side files (-wal, -shm) the mode of the database
/// file, makes those private too. Does nothing when path exists. False when it cannot be
/// created.
bool createPrivateFile(const QString &path);

} // namespace torvane::data
