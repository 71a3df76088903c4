/*
 * Turns termination signals into an end() call on the event loop: onSignal() writes to one socket
 * of a pair, and a notifier on the other wakes the loop.
 */
#include "toolkit/signals.h"

#include "core/error.h"
#include "toolkit/screens.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace torvane::toolkit {

namespace {

// Qt's way for Unix signals: the handler only writes a byte, which the event loop reads.
int signalled[2] = {-1, -1};

void onSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalled[0], &byte, 1);
    errno = saved;
}

} // namespace

void endOnSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalled) != 0)
        throw Error(QStringLiteral("The program cannot watch for the signals that end it."));
    auto *notifier = new QSocketNotifier(signalled[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char bytes[16];
        // Reads until the non-blocking socket is empty, as leftover bytes would fire the notifier
        // again; signals already pending share one end().
        while (::read(signalled[1], bytes, sizeof bytes) > 0) { }
        end();
    });
    // Handlers go in last, so onSignal() never finds its descriptor still -1.
    struct sigaction action
    { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        if (::sigaction(signal, &action, nullptr) != 0)
            throw Error(QStringLiteral("The program cannot watch for the signals that end it."));
}

} // namespace torvane::toolkit
