/*
 * Runs a list of text steps against the live widgets, taking them one by one from the event loop.
 * operate() sends prompts to standard output and queues the first step; next() takes a step, run()
 * carries it out by its verb, and control() finds the target by object name. A wait step polls on
 * a timer and calls next() itself once the screen is visible. A step that cannot be carried out
 * ends the process through refuse().
 */
#include "toolkit/operate.h"

#include "toolkit/prompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace torvane::toolkit {

namespace {

constexpr int waitPollMs = 20;
constexpr int longestWaitMs = 60000;

[[noreturn]] void refuse(const QString &step, const char *why)
{
    std::fprintf(stderr, "operate: %s: %s\n", why, qPrintable(step));
    // _Exit runs no destructors and may leave streams unflushed, so prompts already printed are
    // pushed out first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(2);
}

QWidget *screenNamed(const QString &name)
{
    for (QWidget *widget : QApplication::allWidgets())
        if (widget->objectName() == name)
            return widget;
    return nullptr;
}

template<class T>
T *control(const QString &step, const QString &path)
{
    // "Form1.Command1" splits at 5 into screen "Form1" and control "Command1"; without a dot the
    // screen itself must be a T.
    const qsizetype dot = path.indexOf(u'.');
    QWidget *screen = screenNamed(dot < 0 ? path : path.left(dot));
    if (!screen)
        refuse(step, "no such screen");
    if (dot < 0) {
        if (auto *own = qobject_cast<T *>(screen))
            return own;
        refuse(step, "not a control of that kind");
    }
    T *found = screen->findChild<T *>(path.mid(dot + 1));
    if (!found)
        refuse(step, "no such control");
    return found;
}

class Operator
{
public:
    explicit Operator(QStringList steps)
        : m_steps(std::move(steps))
    { }

    void next()
    {
        if (m_next >= m_steps.size())
            return;
        // The index moves on before the step runs, so when awaitShown() calls next() later it gets
        // the following step.
        const QString step = m_steps.at(m_next++);
        if (!run(step))
            return; // run() goes on by itself
        QTimer::singleShot(0, qApp, [this] { next(); });
    }

private:
    // False when the step goes on later by itself.
    bool run(const QString &step)
    {
        const QString verb = step.section(u' ', 0, 0);
        const QString path = step.section(u' ', 1, 1);
        if (verb == QLatin1String("type")) {
            // Taking field 2 onwards keeps spaces inside the text; "type Form1.Text1" alone gives
            // an empty text and clears the box.
            control<QLineEdit>(step, path)->setText(step.section(u' ', 2));
        } else if (verb == QLatin1String("click")) {
            control<QAbstractButton>(step, path)->click();
        } else if (verb == QLatin1String("choose")) {
            const qsizetype dot = path.indexOf(u'.');
            QAction *action = dot < 0
                ? nullptr
                : control<QWidget>(step, path.left(dot))->findChild<QAction *>(path.mid(dot + 1));
            if (!action)
                refuse(step, "no such menu command");
            action->trigger();
        } else if (verb == QLatin1String("close")) {
            control<QWidget>(step, path)->close();
        } else if (verb == QLatin1String("wait")) {
            awaitShown(step, path, 0);
            return false;
        } else if (!step.trimmed().isEmpty()) {
            refuse(step, "unknown step");
        }
        return true;
    }

    void awaitShown(const QString &step, const QString &path, int waitedMs)
    {
        QWidget *screen = screenNamed(path);
        if (screen && screen->isVisible()) {
            next();
            return;
        }
        // Counts the poll delays asked for, not measured time: refusal comes at 60020, the first
        // multiple of 20 above the limit.
        if (waitedMs > longestWaitMs)
            refuse(step, "the screen was not shown");
        QTimer::singleShot(waitPollMs, qApp,
            [this, step, path, waitedMs] { awaitShown(step, path, waitedMs + waitPollMs); });
    }

    QStringList m_steps;
    qsizetype m_next = 0;
};

} // namespace

void operate(const QStringList &steps)
{
    setPromptSink({[](const QString &prompt) {
                       std::printf("prompt: %s\n", qPrintable(prompt));
                       std::fflush(stdout);
                   },
        [](const QString &question) {
            std::printf("prompt: %s\n", qPrintable(question));
            std::fflush(stdout);
            return true;
        },
        {}});
    // Static because the queued timers still use the Operator after operate() has returned.
    static std::unique_ptr<Operator> running;
    running = std::make_unique<Operator>(steps);
    QTimer::singleShot(0, qApp, [] { running->next(); });
}

} // namespace torvane::toolkit
