#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace torvane::toolkit {

/// A screen's file-open dialog: no title, no filter, no initial folder. It remembers the last
/// file name chosen; cancelling leaves that name as it was.
class FileOpenDialog
{
public:
    /// Shows the modal dialog over parent.
    void show(QWidget *parent);

    /// The file just chosen, or the one held before a cancel (empty before the first choice).
    QString fileName() const { return m_fileName; }

    /// Replaces the dialog: chooser returns the chosen path, or nullopt for cancel.
    /// An empty function restores the real dialog.
    static void setChooser(std::function<std::optional<QString>(QWidget *)> chooser);

private:
    QString m_fileName;
};

} // namespace torvane::toolkit
