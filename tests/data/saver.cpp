// torvane_saver DATABASE FIRST_KEY [MILLISECONDS]
//
// Saves member rows through the program's own cursor, one after another with rising keys,
// until killed or until MILLISECONDS have passed since it opened the database (0 or none: until
// killed). It prints "open" before opening the file and then each row's key once update() has
// returned, which is the moment the program would show "Record save". Any error goes to stderr
// and ends it.

#include "core/error.h"
#include "data/cursor.h"
#include "data/tables.h"
#include "tests/data/savedrow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

using namespace torvane;

namespace {
void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString &message)
{
    std::fprintf(stderr, "Error: %s\n", qPrintable(message));
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return fail(QStringLiteral("usage: torvane_saver DATABASE FIRST_KEY [MILLISECONDS]"));
    const QString path = args.at(1);
    qint64 key = args.at(2).toLongLong();
    const qint64 limit = args.value(3).toLongLong();
    QElapsedTimer clock;
    try {
        say("open");
        data::TableCursor cursor(path, data::memberTable());
        // The time counts from the first save, so a slow opening (a busy machine, a server)
        // still leaves time to save.
        clock.start();
        for (; limit <= 0 || clock.elapsed() < limit; ++key) {
            const QStringList row = testing::savedRow(key);
            cursor.addNew();
            for (int column = 0; column < row.size(); ++column)
                cursor.setField(column, row.at(column));
            cursor.update();
            say(QByteArray::number(key).constData());
            // Read it back as Find does, so reads meet the other copy's writes too.
            if (!cursor.findLast(row.at(0)))
                return fail(QStringLiteral("row %1 was not found after saving").arg(key));
            for (int column = 0; column < row.size(); ++column) {
                if (cursor.field(column) != row.at(column))
                    return fail(QStringLiteral("row %1 reads back column %2 as \"%3\"")
                                    .arg(key)
                                    .arg(column)
                                    .arg(cursor.field(column)));
            }
        }
    } catch (const Error &error) {
        return fail(error.message());
    }
    return 0;
}
