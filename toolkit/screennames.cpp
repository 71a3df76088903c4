#include "core/error.h"
#include "toolkit/screens.h"

#include <QHash>

namespace torvane::toolkit {

namespace {
QHash<QString, std::function<void()>> &shows()
{
    static QHash<QString, std::function<void()>> byName;
    return byName;
}
} // namespace

void detail::registerShow(const QString &name, std::function<void()> show)
{
    shows().insert(name, std::move(show));
}

void show(const QString &name)
{
    const auto found = shows().constFind(name);
    if (found == shows().constEnd())
        throw Error(QStringLiteral("The screen %1 is not part of this program.").arg(name));
    (*found)();
}

} // namespace torvane::toolkit
