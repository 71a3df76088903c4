// torvane_login_try DATABASE SETTINGS NAME PASSWORD
//
// One try of a login through the program's own accounts, as a desk makes it, for many copies
// started at once: it connects, prints "ready", waits for a line on standard input, then tries
// once by the computer's clock and prints "accepted", "refused" (heard and refused) or
// "wait MS" (told to wait, so not heard). Any error goes to stderr and ends it.

#include "core/error.h"
#include "data/accounts.h"
#include "data/store.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

using namespace torvane;

namespace {

struct ToldToWait
{
    qint64 ms = 0;
};

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fputs("usage: torvane_login_try DATABASE SETTINGS NAME PASSWORD\n", stderr);
        return 2;
    }
    data::setSettingsOverride(args.at(2));
    try {
        data::Accounts accounts(args.at(1));
        accounts.list();
        say("ready");
        std::string go;
        std::getline(std::cin, go);
        const data::LoginClock clock {[] { return QDateTime::currentDateTimeUtc(); },
            [](std::chrono::milliseconds wait) { throw ToldToWait {wait.count()}; }};
        say(accounts.login(args.at(3), args.at(4), clock) ? "accepted" : "refused");
    } catch (const ToldToWait &wait) {
        say("wait " + QByteArray::number(wait.ms));
    } catch (const Error &error) {
        std::fprintf(stderr, "Error: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
