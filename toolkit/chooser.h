#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace torvane::toolkit {

/// Lets the operator pick one of rows in a small modal window over parent: a list with the
/// given column headers, the first row selected, and note (when not empty) below it. Arrows
/// move, Enter or a double-click chooses, Escape cancels. Returns the chosen row's index, or
/// nullopt when the operator cancels.
std::optional<qsizetype> chooseRow(QWidget *parent, const QString &title,
    const QStringList &headers, const QList<QStringList> &rows, const QString &note);

} // namespace torvane::toolkit
