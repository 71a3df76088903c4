#include "tests/support/testsupport.h"

#include "data/store.h"
#include "toolkit/filedialog.h"
#include "toolkit/prompts.h"
#include "toolkit/screens.h"

#include <QTest>

#include <vector>

namespace torvane::testing {

namespace {
std::vector<std::function<std::unique_ptr<QObject>()>> &registry()
{
    static std::vector<std::function<std::unique_ptr<QObject>()>> tests;
    return tests;
}
} // namespace

int registerTest(std::function<std::unique_ptr<QObject>()> make)
{
    registry().push_back(std::move(make));
    return int(registry().size());
}

int runAll(int argc, char **argv)
{
    int failed = 0;
    for (const auto &make : registry()) {
        auto test = make();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed;
}

Desk::Desk()
{
    data::setDatabaseOverride(databasePath());
    data::setSettingsOverride(settingsPath());
    toolkit::setPromptSink({
        [this](const QString &prompt) { prompts << prompt; },
        [this](const QString &question) {
            questions << question;
            return answers.isEmpty() ? false : answers.takeFirst();
        },
        [this](const QString &) { return saveFileName; },
    });
    toolkit::setEndHook([this] { ended = true; });
    toolkit::FileOpenDialog::setChooser([this](QWidget *) -> std::optional<QString> {
        return chosenFiles.isEmpty() ? std::nullopt : chosenFiles.takeFirst();
    });
}

Desk::~Desk()
{
    toolkit::reset();
    toolkit::setEndHook({});
    toolkit::FileOpenDialog::setChooser({});
    toolkit::setPromptSink({});
    data::setDatabaseOverride({});
    data::setSettingsOverride({});
}

QString Desk::databasePath() const
{
    return m_dir.filePath(QStringLiteral("database1.sqlite"));
}

QString Desk::settingsPath() const
{
    return m_dir.filePath(QStringLiteral("torvane.ini"));
}

} // namespace torvane::testing
