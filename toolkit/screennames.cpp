/*
 * Keeps a table from screen names to the functions that show them, filled by registerShow() and
 * read by show().
 */
#include "core/error.h"
#include "toolkit/screens.h"

#include <QHash>

namespace torvane::toolkit {

namespace {
QHash<QString, std::function<QWidget *()>> &shows()
{
    static QHash<QString, std::function<QWidget *()>> byName;
    return byName;
}
} // namespace

void detail::registerShow(const QString &name, std::function<QWidget *()> show)
{
    // Registering a name again replaces its earlier function.
    shows().insert(name, std::move(show));
}

QWidget &show(const QString &name)
{
    const auto found = shows().constFind(name);
    if (found == shows().constEnd())
        throw Error(QStringLiteral("The screen %1 is not part of this program.").arg(name));
    return *(*found)();
}

} // namespace torvane::toolkit
