#include "data/closing.h"

#include "data/backend.h"
#include "data/connection.h"
#include "data/integrity.h"
#include "data/store.h"

#include <QFileInfo>

namespace torvane::data {

void closeEveryConnection(const QString &database)
{
    try {
        QStringList locations = stopIntegrityChecks() + Connection::closeAll();
        locations << database;
        QStringList files;
        for (const QString &location : locations) {
            if (isServerLocation(location))
                continue;
            const QString file = QFileInfo(location).absoluteFilePath();
            if (!files.contains(file))
                files << file;
        }
        for (const QString &file : files)
            foldLog(file);
    } catch (...) {
        // The program is ending; what could not be folded the next start reads from the log.
    }
}

} // namespace torvane::data
