#include "data/files.h"
#include "tests/data/rawdb.h"
#include "tests/support/testsupport.h"
#include "tests/upkeep/sample.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace data = torvane::data;
using namespace Qt::StringLiterals;
using torvane::testing::RawDb;
using torvane::testing::runProgram;

namespace {

// A change a desk made to a member it had found: the change's tag (none for a delete) and the
// tag of the change it had seen there ("made" for none).
struct Change
{
    QString id, tag, seen;
};

// What one run of torvane_desk printed: the changes it confirmed and the ones it sent.
struct DeskLog
{
    QSet<QString> inserted, deleted, triedInsert, triedDelete;
    QList<Change> updated, removed, tried; // tried: every change sent, confirmed or not
    QString errors;
};

class Desk
{
public:
    Desk(const QString &path, int desk, int desks, quint32 seed, int milliseconds)
    {
        m_process.start(QStringLiteral(TORVANE_DESK),
            {path, QString::number(desk), QString::number(desks), QString::number(seed),
                QString::number(milliseconds), path + u".newest"_s});
    }
    ~Desk()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    bool finish()
    {
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(60000);
        return m_process.state() == QProcess::NotRunning;
    }
    bool crashedOrFailed() const
    {
        return m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0;
    }

    // Only whole lines count: a change is confirmed once its line is complete.
    DeskLog log()
    {
        DeskLog log;
        const QByteArray output = m_process.readAllStandardOutput();
        const QList<QByteArray> lines = output.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QStringList words = QString::fromUtf8(lines.at(i)).split(u' ');
            if (words.value(0) == QLatin1String("insert")) {
                log.inserted << words.value(1);
            } else if (words.value(0) == QLatin1String("delete")) {
                log.deleted << words.value(1);
                log.removed.append({words.value(1), {}, words.value(2)});
            } else if (words.value(0) == QLatin1String("update")) {
                log.updated.append({words.value(1), words.value(2), words.value(3)});
            } else if (words.value(1) == QLatin1String("insert")) {
                log.triedInsert << words.value(2);
            } else if (words.value(1) == QLatin1String("delete")) {
                log.triedDelete << words.value(2);
                log.tried.append({words.value(2), {}, words.value(3)});
            } else if (words.value(1) == QLatin1String("update")) {
                log.tried.append({words.value(2), words.value(3), words.value(4)});
            }
        }
        log.errors = QString::fromUtf8(m_process.readAllStandardError());
        return log;
    }

private:
    QProcess m_process;
};

} // namespace

/// Several desks saving, changing and deleting members of one file at once, through the
/// program's cursors in processes of their own, while backups, exports, readings of the history,
/// the sqlite3 tool and other copies of Torvane start and end at random moments and desks are
/// killed. Seeded (TORVANE_SEED picks the seed; the seed is printed on failure) and bounded by
/// time (TORVANE_INTERLEAVE_SECONDS, 110 by default).
class InterleaveTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyConfirmedChangeStaysAndNoDeskOverwritesAnother()
    {
        const quint32 seed = qEnvironmentVariableIsSet("TORVANE_SEED")
            ? quint32(qEnvironmentVariableIntValue("TORVANE_SEED"))
            : QRandomGenerator::global()->generate();
        const int seconds = qEnvironmentVariableIsSet("TORVANE_INTERLEAVE_SECONDS")
            ? qEnvironmentVariableIntValue("TORVANE_INTERLEAVE_SECONDS")
            : 110;
        const QString context = QStringLiteral("TORVANE_SEED=%1").arg(seed);
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("database1.sqlite"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("c")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("d")));
        const QStringList database {QStringLiteral("--database"), path};

        constexpr int desksAtOnce = 3;
        const int milliseconds = seconds * 1000;
        std::vector<std::unique_ptr<Desk>> desks;
        QList<DeskLog> logs;
        int deskNumbers = 0;
        const auto startDesk = [&](int remaining) {
            // Desk numbers never repeat, so neither do the IDs they add.
            desks.push_back(std::make_unique<Desk>(
                path, ++deskNumbers, desksAtOnce + 4, random.generate(), remaining));
        };
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < desksAtOnce; ++i)
            startDesk(milliseconds);

        int backups = 0;
        QStringList madeBackups;
        while (clock.elapsed() < milliseconds) {
            QTest::qWait(int(random.bounded(200, 900)));
            const int choice = int(random.bounded(6));
            switch (choice) {
            case 0: {
                const QString backup = dir.filePath(QStringLiteral("b%1.sqlite").arg(++backups));
                const auto run = runProgram(QStringLiteral(TORVANE_PROGRAM),
                    database + QStringList {QStringLiteral("--backup"), backup}, environment);
                QVERIFY2(run.exitCode == 0, qPrintable(context + u' ' + run.errors));
                madeBackups << backup;
                break;
            }
            case 1: {
                const auto run = runProgram(QStringLiteral(TORVANE_PROGRAM),
                    database
                        + QStringList {QStringLiteral("--export"),
                            dir.filePath(QStringLiteral("export"))},
                    environment);
                QVERIFY2(run.exitCode == 0, qPrintable(context + u' ' + run.errors));
                break;
            }
            case 2: {
                const auto run = runProgram(QStringLiteral(TORVANE_PROGRAM),
                    database + QStringList {QStringLiteral("--history")}, environment);
                QVERIFY2(run.exitCode == 0, qPrintable(context + u' ' + run.errors));
                break;
            }
            case 3: {
                const auto run = runProgram(QStringLiteral("sqlite3"),
                    {path, QStringLiteral("SELECT count(*) FROM member; PRAGMA quick_check;")},
                    environment);
                QVERIFY2(run.exitCode == 0, qPrintable(context + u' ' + run.errors));
                break;
            }
            case 4: { // a desk killed at a random moment, and another one started in its place
                auto &victim = desks.at(desks.size() - 1 - random.bounded(desksAtOnce));
                victim->kill();
                logs << victim->log();
                victim.reset();
                std::erase(desks, nullptr);
                startDesk(int(qMax<qint64>(1000, milliseconds - clock.elapsed())));
                break;
            }
            default: { // another copy of the program, opening the file and ending
                const auto run = runProgram(QStringLiteral(TORVANE_PROGRAM),
                    database
                        + QStringList {QStringLiteral("--history"), QStringLiteral("--id"),
                            QString::number(random.bounded(1, 50))},
                    environment);
                QVERIFY2(run.exitCode == 0, qPrintable(context + u' ' + run.errors));
            }
            }
        }
        for (auto &desk : desks) {
            QVERIFY2(desk->finish(), qPrintable(context));
            const DeskLog log = desk->log();
            QVERIFY2(!desk->crashedOrFailed(), qPrintable(context + u' ' + log.errors));
            logs << log;
        }
        desks.clear();
        for (const DeskLog &log : logs)
            QVERIFY2(
                !log.errors.contains(QLatin1String("Error")), qPrintable(context + log.errors));

        QSet<QString> inserted, deleted, triedInsert, triedDelete;
        QList<Change> updated, removed, tried;
        for (const DeskLog &log : logs) {
            inserted += log.inserted;
            deleted += log.deleted;
            triedInsert += log.triedInsert;
            triedDelete += log.triedDelete;
            updated += log.updated;
            removed += log.removed;
            tried += log.tried;
        }
        qInfo().noquote() << context << "desks confirmed" << inserted.size() << "inserts,"
                          << updated.size() << "updates," << deleted.size() << "deletes;"
                          << deskNumbers << "desks," << backups << "backups";
        QVERIFY2(inserted.size() > 100, qPrintable(context));
        QVERIFY2(!deleted.isEmpty() && !updated.isEmpty(), qPrintable(context));

        const RawDb raw(path);
        QCOMPARE(
            raw.rows(QStringLiteral("PRAGMA integrity_check")), QStringList {QStringLiteral("ok")});
        QHash<QString, QString> addressOf;
        const QStringList rows
            = raw.rows(QStringLiteral("SELECT \"Member ID\", \"Address\" FROM member ORDER BY id"));
        for (const QString &row : rows) {
            const QString id = row.section(u'|', 0, 0);
            const QString address = row.section(u'|', 1);
            QVERIFY2(!addressOf.contains(id), qPrintable(context + u" twice: "_s + id));
            addressOf.insert(id, address);
            // Made by the desk that added it, or changed by a desk that found this very member.
            QVERIFY2(address == u"made "_s + id || address.startsWith(u"edit "_s + id + u' '),
                qPrintable(context + u" member "_s + id + u" holds \""_s + address + u'"'));
            QVERIFY2(triedInsert.contains(id), qPrintable(context + u" never added: "_s + id));
        }
        for (const QString &id : inserted) {
            QVERIFY2(addressOf.contains(id) || triedDelete.contains(id),
                qPrintable(context + u" confirmed member lost: "_s + id));
        }
        for (const QString &id : deleted)
            QVERIFY2(
                !addressOf.contains(id), qPrintable(context + u" deleted member back: "_s + id));

        // The history holds every confirmed change.
        const QStringList inserts = raw.rows(QStringLiteral(
            "SELECT json_extract(new_values, '$.\"Member ID\"') FROM history WHERE action = "
            "'insert'"));
        const QStringList deletes = raw.rows(QStringLiteral(
            "SELECT json_extract(old_values, '$.\"Member ID\"') FROM history WHERE action = "
            "'delete'"));
        const QStringList edits = raw.rows(QStringLiteral(
            "SELECT json_extract(new_values, '$.Address') FROM history WHERE action = 'update'"));
        for (const QString &id : inserted)
            QVERIFY2(inserts.contains(id), qPrintable(context + u" insert unrecorded "_s + id));
        for (const QString &id : deleted)
            QVERIFY2(deletes.contains(id), qPrintable(context + u" delete unrecorded "_s + id));
        for (const Change &update : updated)
            QVERIFY2(edits.contains(u"edit "_s + update.id + u' ' + update.tag),
                qPrintable(context + u" update unrecorded "_s + update.id + u' ' + update.tag));

        // No confirmed change was lost to one that had not seen it. A member as a change left it
        // is replaced or removed once at most, by a change that found it so: two confirmed
        // changes that saw the same are one too many, whatever order they came in. And what a
        // confirmed update wrote is still there, or a change sent later had seen it (confirmed,
        // or sent by a desk killed before it could say so).
        QHash<QString, QString> confirmedAfter; // ID and what it saw -> the change that did
        for (const Change &change : updated + removed) {
            const QString saw = change.id + u' ' + change.seen;
            const QString what = change.tag.isEmpty() ? u"delete"_s : u"update "_s + change.tag;
            QVERIFY2(!confirmedAfter.contains(saw),
                qPrintable(context + u" member "_s + change.id + u": "_s + confirmedAfter[saw]
                    + u" and "_s + what + u" both replaced "_s + change.seen));
            confirmedAfter.insert(saw, what);
        }
        QSet<QString> seen;
        for (const Change &change : tried)
            seen << change.id + u' ' + change.seen;
        for (const Change &update : updated) {
            QVERIFY2(addressOf.value(update.id) == u"edit "_s + update.id + u' ' + update.tag
                    || seen.contains(update.id + u' ' + update.tag),
                qPrintable(context + u" member "_s + update.id + u": update "_s + update.tag
                    + u" was overwritten or removed by a change that had not seen it"_s));
        }

        // Every backup taken meanwhile is whole.
        for (const QString &backup : madeBackups)
            data::checkDatabaseFile(backup);
    }
};

TORVANE_TEST(InterleaveTest);

#include "interleave_test.moc"
