#include "data/closing.h"

#include "data/engine/backend.h"
#include "data/engine/connection.h"
#include "data/integrity.h"
#include "data/store.h"

#include <QFileInfo>

namespace torvane::data {

void closeEveryConnection(const Location &database)
{
    try {
        QList<Location> locations = Connection::closeAll();
        for (const QString &file : stopIntegrityChecks())
            locations << file;
        locations << database;
        QStringList files;
        for (const Location &location : locations) {
            if (!location.isServer() && !files.contains(location.filePath()))
                files << location.filePath();
        }
        for (const QString &file : files)
            Backend::forLocation(file)->closed();
    } catch (...) {
        // The program is ending; what could not be folded the next start reads from the log.
    }
}

} // namespace torvane::data
