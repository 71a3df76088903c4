#include "toolkit/painted.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace torvane::toolkit {

namespace {
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QEventLoop &loop)
        : m_loop(loop)
    { }

    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            // Queued, so the loop ends after the painted window has been flushed.
            QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QEventLoop &m_loop;
};
} // namespace

bool waitUntilPainted(QWidget *screen, int timeoutMs)
{
    QEventLoop loop;
    PaintWatch watch(loop);
    screen->installEventFilter(&watch);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    screen->removeEventFilter(&watch);
    return watch.painted;
}

} // namespace torvane::toolkit
