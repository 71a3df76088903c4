// torvane_desk DATABASE DESK DESKS SEED MILLISECONDS NEWEST
//
// One front desk at work, through the program's own cursors, for MILLISECONDS or until killed:
// adds members (Member ID DESK * 100000 + n), finds members of any of the DESKS desks and saves
// a change or deletes them, and keeps one member found a while ago on a second screen that it
// later saves or deletes. The desks tell each other the member added last through the file
// NEWEST, and often find that one: the row with the largest key, whose key a new row must not
// take once it is deleted. Each change the operator would see confirmed is printed once the
// cursor has returned, as "insert ID", "update ID TAG SEEN" or "delete ID SEEN"; "try delete ID
// SEEN" and "try update ID TAG SEEN" come before a change is sent. A refusal ("changed at another
// desk", "no longer exists") is part of the work; any other error goes to stderr and ends it.
//
// A change writes the Member ID it found and an Address naming that ID and the change (its
// TAG), so a save that lands on another member's row shows. SEEN is what the desk saw of the row
// it changes: the TAG of the change it found there, or "made" for a row no desk has changed, so
// a change that overwrites or removes one it never saw shows too.

#include "core/error.h"
#include "data/cursor.h"
#include "data/tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace torvane;

namespace {
void say(const QString &line)
{
    std::fputs(qPrintable(line), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool refusal(const Error &error)
{
    return error.message().contains(QLatin1String("changed at another desk"))
        || error.message().contains(QLatin1String("no longer exists"));
}

// Saves a change to the row cursor stands on, or deletes it.
void change(data::TableCursor &cursor, bool remove, const QString &tag)
{
    const QString id = cursor.field(data::member::Id);
    // "made ID" or "edit ID TAG": the change that wrote what the desk sees.
    const QString address = cursor.field(data::member::Address);
    const QString seen = address.startsWith(QLatin1String("made ")) ? QStringLiteral("made")
                                                                    : address.section(u' ', 2, 2);
    if (remove) {
        say(QStringLiteral("try delete %1 %2").arg(id, seen));
        cursor.deleteCurrent();
        say(QStringLiteral("delete %1 %2").arg(id, seen));
        return;
    }
    say(QStringLiteral("try update %1 %2 %3").arg(id, tag, seen));
    cursor.setField(data::member::Id, id);
    cursor.setField(data::member::Address, QStringLiteral("edit %1 %2").arg(id, tag));
    cursor.update();
    say(QStringLiteral("update %1 %2 %3").arg(id, tag, seen));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 7) {
        std::fputs("usage: torvane_desk DATABASE DESK DESKS SEED MILLISECONDS NEWEST\n", stderr);
        return 2;
    }
    const QString newest = args.at(6);
    const QString path = args.at(1);
    const qint64 desk = args.at(2).toLongLong();
    const int desks = args.at(3).toInt();
    QRandomGenerator random(args.at(4).toUInt());
    const qint64 limit = args.at(5).toLongLong();
    try {
        data::TableCursor screen(path, data::memberTable());
        data::TableCursor held(path, data::memberTable()); // a second screen, left open
        QElapsedTimer clock;
        clock.start();
        qint64 added = 0;
        int tags = 0;
        // A member of some desk, maybe one not added yet or gone; often the newest of all.
        const auto anyMember = [&] {
            QFile told(newest);
            if (random.bounded(2) == 0 && told.open(QIODevice::ReadOnly))
                return QString::fromLatin1(told.readAll());
            const qint64 other = 1 + random.bounded(desks);
            return QString::number(other * 100000 + random.bounded(qMax<qint64>(added, 1) + 3));
        };
        const auto tell = [&](const QString &id) {
            QSaveFile file(newest);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(id.toLatin1());
                file.commit();
            }
        };
        while (clock.elapsed() < limit) {
            const QString tag = QStringLiteral("d%1-%2").arg(desk).arg(++tags);
            try {
                const int choice = int(random.bounded(100));
                if (choice < 40) {
                    const QString id = QString::number(desk * 100000 + added++);
                    screen.addNew();
                    screen.setField(data::member::Id, id);
                    screen.setField(data::member::Name, QStringLiteral("Desk %1 member").arg(desk));
                    screen.setField(data::member::Address, QStringLiteral("made %1").arg(id));
                    say(QStringLiteral("try insert %1").arg(id));
                    screen.update();
                    say(QStringLiteral("insert %1").arg(id));
                    tell(id);
                } else if (choice < 75) {
                    if (screen.findLast(anyMember()))
                        change(screen, choice >= 65, tag);
                } else if (choice < 85) {
                    held.findLast(anyMember());
                } else if (!held.eof()) {
                    change(held, choice >= 95, tag);
                }
            } catch (const Error &error) {
                if (!refusal(error))
                    throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random.bounded(15)));
        }
    } catch (const Error &error) {
        std::fprintf(stderr, "Error: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
