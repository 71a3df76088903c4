#pragma once

#include "toolkit/screens.h"

#include <QObject>

#include <functional>

class QWidget;

namespace torvane::toolkit {

/// Runs one handler step inside the error boundary.
///
/// A torvane::Error (or any other exception) thrown by step is caught here and its message is
/// shown in a message box; the rest of the step is abandoned and the program goes on. After
/// end() nothing runs.
void runHandler(const std::function<void()> &step);

/// Connects a signal to a handler through the error boundary.
template<class Sender, class Signal, class Receiver>
QMetaObject::Connection on(
    Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*handler)())
{
    return QObject::connect(sender, signal, receiver,
        [receiver, handler] { runHandler([&] { (receiver->*handler)(); }); });
}

/// Calls handler each time widget receives focus (click, Tab, setFocus), through the error
/// boundary; not when focus merely returns to it with its window (after a message box), which
/// would loop on a handler that reports an error. The filter is owned by widget.
void onFocusIn(QWidget *widget, std::function<void()> handler);

} // namespace torvane::toolkit
