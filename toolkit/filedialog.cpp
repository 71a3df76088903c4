#include "toolkit/filedialog.h"

#include <QFileDialog>

#include <utility>

namespace torvane::toolkit {

namespace {

std::function<std::optional<QString>(QWidget *)> &chooser()
{
    static std::function<std::optional<QString>(QWidget *)> c;
    return c;
}

} // namespace

void FileOpenDialog::show(QWidget *parent)
{
    std::optional<QString> chosen;
    if (chooser()) {
        chosen = chooser()(parent);
    } else {
        // Opens on the last file chosen, if any; otherwise in the current folder.
        const QString name = QFileDialog::getOpenFileName(parent, {}, m_fileName);
        if (!name.isEmpty())
            chosen = name;
    }
    if (chosen)
        m_fileName = *chosen;
}

void FileOpenDialog::setChooser(std::function<std::optional<QString>(QWidget *)> c)
{
    chooser() = std::move(c);
}

} // namespace torvane::toolkit
