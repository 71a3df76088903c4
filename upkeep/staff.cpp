/*
 * Lists the staff accounts and sets a password from the command line, both through data::Accounts
 * and inside runCommand, which yields the exit code. The listing goes to stdout, while the
 * password command writes its own notes to stderr. Setting a password first settles who vouches
 * for the change, then asks for the new password twice, and writes only after the checks have
 * passed.
 */
#include "upkeep/staff.h"

#include "data/accounts.h"
#include "data/history.h"
#include "data/store.h"
#include "upkeep/command.h"

#include <cstdio>

namespace torvane::upkeep {

int staffCommand()
{
    return runCommand([] {
        // Listing makes no database where there was none.
        data::requireRecords(data::databaseLocation());
        data::Accounts accounts(data::databaseLocation());
        for (const data::Account &account : accounts.list()) {
            // Fields are separated by tabs, so a name with spaces remains one field.
            const QString line
                = QStringLiteral("%1\t%2\t%3\t%4\n")
                      .arg(account.name, data::roleText(account.role),
                          account.active ? QStringLiteral("active") : QStringLiteral("disabled"),
                          account.lastLogin ? account.lastLogin->toString(Qt::ISODate)
                                            : QStringLiteral("never logged in"));
            std::fputs(line.toUtf8().constData(), stdout);
        }
        // Output may still sit in the buffer, so a failed flush turns into exit code 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    });
}

int setPasswordCommand(const QString &user, bool forgotten, const Ask &ask)
{
    return runCommand([&] {
        const data::Location location = data::databaseLocation();
        data::Accounts accounts(location);
        data::OwnerAllowance allowed;
        allowed.forgotten = forgotten;
        // forgotten skips the manager's question only when the location is not a server. On a
        // server, ownerNeedsManager still decides whether to ask.
        if (forgotten && !location.isServer()) {
            const QString note = QStringLiteral(
                "The change is recorded in the history of changes as made by the system user "
                "%1 on %2, with no manager's word for it.\n")
                                     .arg(data::systemUser(), data::deskName());
            std::fputs(note.toLocal8Bit().constData(), stderr);
        } else if (accounts.ownerNeedsManager()) {
            const QString name = ask(QStringLiteral("A manager's name: "), false);
            allowed.manager
                = data::Credentials {name, ask(QStringLiteral("Their password: "), true)};
        }
        const QString password = ask(QStringLiteral("New password: "), true);
        const QString repeated = ask(QStringLiteral("Type it again: "), true);
        // Two empty answers are equal and would pass the comparison below, so emptiness is tested
        // first. These throws come before setPasswordAsOwner, which is what makes "nothing was
        // changed" true.
        if (password.isEmpty())
            throw Error(QStringLiteral("The password may not be empty; nothing was changed."));
        if (password != repeated)
            throw Error(QStringLiteral("The two passwords differ; nothing was changed."));
        data::checkNewPassword(password, repeated);
        accounts.setPasswordAsOwner(user, password, allowed);
        std::fputs("The password is changed.\n", stderr);
        return 0;
    });
}

} // namespace torvane::upkeep
