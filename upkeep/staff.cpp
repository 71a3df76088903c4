#include "upkeep/staff.h"

#include "data/accounts.h"
#include "data/settings.h"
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
            const QString line
                = QStringLiteral("%1\t%2\t%3\t%4\n")
                      .arg(account.name, data::roleText(account.role),
                          account.active ? QStringLiteral("active") : QStringLiteral("disabled"),
                          account.lastLogin ? account.lastLogin->toString(Qt::ISODate)
                                            : QStringLiteral("never logged in"));
            std::fputs(line.toUtf8().constData(), stdout);
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    });
}

int setPasswordCommand(
    const QString &user, const QString &password, const QString &repeated, bool settingsToo)
{
    return runCommand([&] {
        if (password.isEmpty())
            throw Error(QStringLiteral("The password may not be empty; nothing was changed."));
        if (password != repeated)
            throw Error(QStringLiteral("The two passwords differ; nothing was changed."));
        data::checkNewPassword(password, repeated);
        data::Accounts(data::databaseLocation()).setPasswordAsOwner(user, password);
        // A database without accounts takes its first from the settings' login.
        if (settingsToo)
            data::LoginSettings().setPassword(password);
        std::fputs("The password is changed.\n", stderr);
        return 0;
    });
}

} // namespace torvane::upkeep
