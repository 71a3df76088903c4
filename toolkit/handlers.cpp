#include "toolkit/handlers.h"

#include "core/error.h"
#include "core/log.h"
#include "toolkit/prompts.h"

#include <QEvent>
#include <QFocusEvent>
#include <QWidget>

#include <exception>
#include <utility>

namespace torvane::toolkit {

namespace {

class FocusInFilter : public QObject
{
public:
    FocusInFilter(QWidget *widget, std::function<void()> handler)
        : QObject(widget)
        , m_handler(std::move(handler))
    { }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            // Focus coming back because the window is active again (after a message box, say)
            // is not the operator entering the box; reacting to it would loop forever on a
            // handler whose error box hands the focus back.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                runHandler(m_handler);
        }
        return false;
    }

private:
    std::function<void()> m_handler;
};

} // namespace

void runHandler(const std::function<void()> &step)
{
    if (detail::ended())
        return;
    QString message;
    try {
        step();
        return;
    } catch (const Error &error) {
        message = error.message();
    } catch (const std::exception &error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("An unexpected error stopped this action.");
    }
    qCWarning(uiLog).noquote() << "an action failed:" << message;
    msgBox(message);
}

void onFocusIn(QWidget *widget, std::function<void()> handler)
{
    widget->installEventFilter(new FocusInFilter(widget, std::move(handler)));
}

} // namespace torvane::toolkit
