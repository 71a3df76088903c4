#include "shell/shell.h"

#include "shell/about.h"
#include "shell/mainwindow.h"
#include "shell/report.h"
#include "toolkit/screens.h"

namespace torvane::shell {

void install()
{
    toolkit::setMdiHost([] {
        MDIForm1 *main = toolkit::instance<MDIForm1>();
        return main ? main->workspace() : toolkit::show<MDIForm1>().workspace();
    });
    toolkit::registerScreen<Form2>(QStringLiteral("Form2"));
    toolkit::registerScreen<Form3>(QStringLiteral("Form3"));
}

} // namespace torvane::shell
