#pragma once

#include <QWidget>

#include <functional>
#include <typeindex>

class QMdiArea;

namespace torvane::toolkit {

/// Screens that open inside the main window's workspace derive from this marker.
struct MdiChild
{ };

namespace detail {
QWidget *find(std::type_index type);
void remember(std::type_index type, QWidget *screen);
void present(QWidget *screen, bool mdiChild);
void registerShow(const QString &name, std::function<QWidget *()> show);
/// True once end() has been called (until reset()): the handler boundary runs nothing more.
bool ended();
} // namespace detail

/// The workspace that MDI children open in. The shell registers a function that returns the
/// main window's QMdiArea, creating the main window on first use; the registry owns nothing
/// it returns.
void setMdiHost(std::function<QMdiArea *()> host);

/// Shows screen T, creating its single instance on first use.
///
/// Creation runs T::Form_Load() once, when T has one. The registry owns every screen it
/// creates until the program ends. An MDI child (T derives from MdiChild) is added maximized
/// to the host workspace, and showing it makes the main window visible. Each showing, the first
/// too, then runs T::Form_Activate() when T has one, whether the screen was hidden or not. When
/// the load step throws, the screen is still shown (with no usable data) and the error is
/// rethrown for the handler boundary to report; Form_Activate() is not run then.
template<class T>
T &show()
{
    auto *screen = static_cast<T *>(detail::find(typeid(T)));
    std::exception_ptr loadError;
    if (!screen) {
        screen = new T;
        detail::remember(typeid(T), screen);
        if constexpr (requires { screen->Form_Load(); }) {
            try {
                screen->Form_Load();
            } catch (...) {
                loadError = std::current_exception();
            }
        }
    }
    detail::present(screen, std::is_base_of_v<MdiChild, T>);
    if (loadError)
        std::rethrow_exception(loadError);
    if constexpr (requires { screen->Form_Activate(); })
        screen->Form_Activate();
    return *screen;
}

/// The single instance of T, or nullptr before its first show<T>().
template<class T>
T *instance()
{
    return static_cast<T *>(detail::find(typeid(T)));
}

/// Makes show(name) show screen T, so that screens can open one another without including
/// each other's headers. The shell registers every screen at start.
template<class T>
void registerScreen(const QString &name)
{
    detail::registerShow(name, [] { return static_cast<QWidget *>(&show<T>()); });
}

/// Shows the screen registered as name and returns it; throws torvane::Error for an unknown
/// name.
QWidget &show(const QString &name);

/// Hides a screen; it keeps its instance and the contents of its controls.
void hide(QWidget *screen);

/// Ends the program at once: hides every window and leaves the event loop (including any
/// modal box's); from then on the handler boundary runs no further handler.
void end();

/// Replaces what end() does (tests record it instead of quitting); empty restores it.
void setEndHook(std::function<void()> hook);

/// Deletes every screen the registry created and forgets that end() was called (tests call
/// this between cases). The MDI host function and the end hook are kept.
void reset();

} // namespace torvane::toolkit
