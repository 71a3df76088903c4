#include "toolkit/memory.h"

#include <QFile>
#include <QList>

#include <unistd.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace torvane::toolkit {

void returnLargeBuffersWhenFreed()
{
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // The C library's own starting values. Setting them stops it from raising both each time
    // such a buffer is freed, which sends later buffers into the heap and keeps a freed top of
    // the heap in the process.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

} // namespace torvane::toolkit
