#include "shell/shell.h"

#include "billing/bill.h"
#include "data/waiting.h"
#include "screens/equipment.h"
#include "screens/fees.h"
#include "screens/member.h"
#include "screens/trainer.h"
#include "shell/about.h"
#include "shell/login.h"
#include "shell/mainwindow.h"
#include "shell/report.h"
#include "shell/splash.h"
#include "toolkit/screens.h"

#include <QApplication>
#include <QIcon>

namespace torvane::shell {

void install()
{
    // Every window shows the program's icon, but the fee screen, which has none of its own.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/art/torvane.svg")));
    toolkit::setMdiHost([] {
        MDIForm1 *main = toolkit::instance<MDIForm1>();
        return main ? main->workspace() : toolkit::show<MDIForm1>().workspace();
    });
    toolkit::registerScreen<Form1>(QStringLiteral("Form1"));
    toolkit::registerScreen<Loading>(QStringLiteral("Loading"));
    toolkit::registerScreen<MDIForm1>(QStringLiteral("MDIForm1"));
    toolkit::registerScreen<Form2>(QStringLiteral("Form2"));
    toolkit::registerScreen<Form3>(QStringLiteral("Form3"));
    toolkit::registerScreen<screens::Form4>(QStringLiteral("Form4"));
    toolkit::registerScreen<screens::Form5>(QStringLiteral("Form5"));
    toolkit::registerScreen<screens::Form7>(QStringLiteral("Form7"));
    toolkit::registerScreen<screens::fees>(QStringLiteral("fees"));
    toolkit::registerScreen<billing::Form6>(QStringLiteral("Form6"));
    // A busy cursor while a screen waits for the database, which on a server far away or out
    // of reach can take seconds.
    data::setWaitingHandler([](bool waiting) {
        if (waiting)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

} // namespace torvane::shell
