#include "toolkit/screens.h"

#include <QApplication>
#include <QBackingStore>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

#include <map>
#include <utility>
#include <vector>

namespace torvane::toolkit {

namespace {

struct Registry
{
    std::map<std::type_index, QPointer<QWidget>> screens;
    std::vector<QPointer<QWidget>> created; // creation order, for reset()
    std::function<QMdiArea *()> host;
    std::function<void()> endHook;
    bool ended = false;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// The subwindow that frames an MDI child, or nullptr for a top-level screen.
QMdiSubWindow *frameOf(QWidget *screen)
{
    return qobject_cast<QMdiSubWindow *>(screen->parentWidget());
}

// Screens open maximized the first time; later showings keep what the operator made of them.
void showWindow(QWidget *window)
{
    const char *shownBefore = "torvaneShownBefore";
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (window->property(shownBefore).toBool()) {
        window->show();
    } else {
        window->setProperty(shownBefore, true);
        window->showMaximized();
    }
    window->raise();
    window->activateWindow();
}

// A window that stays hidden gives back its pixels, a whole screen's worth; showing it again
// paints it afresh. Left for the event loop, as a handler often hides a window only to show
// it again at once.
void releasePixels(QWidget *window)
{
    QTimer::singleShot(0, window, [window] {
        if (!window->isVisible())
            if (QBackingStore *store = window->backingStore())
                store->resize(QSize(0, 0));
    });
}

} // namespace

namespace detail {

QWidget *find(std::type_index type)
{
    auto &screens = registry().screens;
    const auto it = screens.find(type);
    return it == screens.end() ? nullptr : it->second.data();
}

void remember(std::type_index type, QWidget *screen)
{
    registry().screens[type] = screen;
    registry().created.emplace_back(screen);
}

void present(QWidget *screen, bool mdiChild)
{
    QMdiArea *area = mdiChild && registry().host ? registry().host() : nullptr;
    if (!area) {
        showWindow(screen);
        return;
    }
    QMdiSubWindow *frame = frameOf(screen);
    if (!frame || frame->mdiArea() != area) {
        frame = area->addSubWindow(screen);
        // Closing the frame from its title bar only hides it: the screen and its boxes stay.
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    screen->show(); // a title-bar close hides the screen inside its frame, too
    frame->showMaximized();
    showWindow(area->window());
    area->setActiveSubWindow(frame);
}

bool ended()
{
    return registry().ended;
}

} // namespace detail

void setMdiHost(std::function<QMdiArea *()> host)
{
    registry().host = std::move(host);
}

void hide(QWidget *screen)
{
    if (!screen)
        return;
    if (QMdiSubWindow *frame = frameOf(screen)) {
        frame->hide();
    } else {
        screen->hide();
        releasePixels(screen);
    }
}

void end()
{
    registry().ended = true;
    if (registry().endHook) {
        registry().endHook();
        return;
    }
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        window->hide();
    QCoreApplication::exit(0);
}

void setEndHook(std::function<void()> hook)
{
    registry().endHook = std::move(hook);
}

void reset()
{
    auto &r = registry();
    // Newest first; a screen that went down with its parent (a main window and the screens
    // inside it) is already null.
    for (auto it = r.created.rbegin(); it != r.created.rend(); ++it) {
        if (QWidget *screen = it->data()) {
            if (QMdiSubWindow *frame = frameOf(screen))
                delete frame;
            else
                delete screen;
        }
    }
    r.created.clear();
    r.screens.clear();
    r.ended = false;
}

} // namespace torvane::toolkit
