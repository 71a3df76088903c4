#pragma once

// Internal to data/: the verdicts of this process's damage checks (data/integrity.h), which
// opening a file asks before it trusts the file.

#include <QString>
#include <QStringList>

namespace torvane::data {

/// The verdict on the file at canonicalPath.
enum class Integrity { Intact, Damaged, Unknown };

/// The verdict of this process's check of canonicalPath, waiting for one
/// still running; Unknown when there was none or it could not decide. Only an intact verdict
/// is kept, so a file mended after it was found damaged is checked afresh.
Integrity integrityOf(const QString &canonicalPath);

/// Records that canonicalPath passed a check made on another connection.
void rememberIntact(const QString &canonicalPath);

} // namespace torvane::data
