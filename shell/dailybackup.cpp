/*
 * Runs at most one backup at a time, on a single shared worker thread, and carries its failure
 * back to the main thread. The worker posts the text to the application object, and the main
 * thread stores it there. tellBackupFailure() then shows it at once, or later when the main window
 * is visible.
 */
#include "shell/dailybackup.h"

#include "core/error.h"
#include "shell/mainwindow.h"
#include "toolkit/prompts.h"
#include "toolkit/screens.h"
#include "upkeep/backup.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>

namespace torvane::shell {

namespace {

struct Worker
{
    ~Worker() { finish(); }

    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        // Lowered only after the join, so the old thread cannot miss the request and the next one
        // does not start out stopped.
        stop = false;
    }

    std::thread thread;
    std::atomic<bool> stop {false};
    QString failure; // read and written on the main thread only
};

Worker &worker()
{
    static Worker one;
    return one;
}

} // namespace

void startDailyBackup(const data::Location &location)
{
    Worker &w = worker();
    // Assigning to a thread that is still joinable would terminate the program.
    w.finish();
    // The program ends without waiting for a whole copy of a large file.
    static const QMetaObject::Connection onQuit
        = QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { worker().finish(); });
    w.thread = std::thread([location, &stop = w.stop] {
        QString failure;
        try {
            upkeep::backUpDaily(location, QDateTime::currentDateTimeUtc(), &stop);
        } catch (const Error &error) {
            failure = error.message();
        }
        // A backup told to stop reports nothing, even if it threw.
        if (failure.isEmpty() || stop)
            return;
        QMetaObject::invokeMethod(qApp, [failure] {
            worker().failure = QStringLiteral("The daily backup failed. %1 Torvane will try again "
                                              "at its next start.")
                                   .arg(failure);
            tellBackupFailure();
        });
    });
}

void stopDailyBackup()
{
    worker().finish();
}

void waitForDailyBackup()
{
    Worker &w = worker();
    if (w.thread.joinable())
        w.thread.join();
    // Delivers a failure the worker queued before it ended, without waiting for the event loop.
    QCoreApplication::sendPostedEvents(qApp);
}

void tellBackupFailure()
{
    QString &failure = worker().failure;
    const MDIForm1 *main = toolkit::instance<MDIForm1>();
    if (failure.isEmpty() || !main || !main->isVisible())
        return;
    // Emptied before the box opens, so a call arriving meanwhile does not show the text twice.
    const QString said = std::exchange(failure, QString());
    toolkit::msgBox(said);
}

} // namespace torvane::shell
