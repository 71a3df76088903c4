#include "data/filemodes.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace torvane::data {

namespace {
constexpr QFile::Permissions ownerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions ownerFile = QFile::ReadOwner | QFile::WriteOwner;
} // namespace

bool makePrivateFolder(const QString &path)
{
    const QFileInfo folder(path);
    if (folder.isDir())
        return true;
    if (!makePrivateFolder(folder.absolutePath()))
        return false;
    // The umask may only take bits away from 0700; setting the mode again gives exactly it.
    if (!QDir().mkdir(folder.absoluteFilePath(), ownerFolder))
        return QFileInfo(path).isDir(); // made meanwhile by another copy of the program
    QFile::setPermissions(folder.absoluteFilePath(), ownerFolder);
    qCInfo(dataLog) << "created the folder" << folder.absoluteFilePath() << "(owner only)";
    return true;
}

bool createPrivateFile(const QString &path)
{
    QFile file(path);
    if (file.exists())
        return true;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerFile))
        return false;
    file.setPermissions(ownerFile);
    qCInfo(dataLog) << "created the file" << path << "(owner only)";
    return true;
}

} // namespace torvane::data
