#include "toolkit/painted.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace torvane::toolkit {

namespace {
// Owned by the screen it watches, so it goes with it.
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget *screen, std::function<void()> then)
        : QObject(screen)
        , m_then(std::move(then))
    {
        screen->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so it runs after the painted window has been flushed to the display.
            QTimer::singleShot(0, parent(), std::move(m_then));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_then;
};
} // namespace

void afterFirstPaint(QWidget *screen, std::function<void()> then)
{
    new PaintWatch(screen, std::move(then));
}

bool waitUntilPainted(QWidget *screen, int timeoutMs)
{
    QEventLoop loop;
    const QPointer<QEventLoop> running(&loop);
    const auto painted = std::make_shared<bool>(false);
    afterFirstPaint(screen, [running, painted] {
        *painted = true;
        if (running)
            running->quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return *painted;
}

} // namespace torvane::toolkit
