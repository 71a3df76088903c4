#pragma once

#include <QStringList>

namespace torvane::toolkit {

/// Works the program's screens as an operator would, one step a line, so that a test can drive
/// the real program from outside. A control is named "Screen.Control" by objectNames:
///
///     type Form1.Text1 Manager     sets a box's text (the rest of the line, as it stands)
///     click Form1.Command1         clicks a button
///     choose MDIForm1.MnuMember    chooses a menu command
///     close MDIForm1               closes a window as its title bar does
///     wait MDIForm1                waits until the screen is shown
///
/// Steps run from the event loop, each once the one before has returned. Message boxes are not
/// shown: each prompt is printed on standard output as "prompt: TEXT", and questions are
/// answered Yes. A step that names no such control or cannot be read ends the program with
/// exit code 2 and says why on standard error. Once the steps are done the program goes on as
/// the last one left it.
void operate(const QStringList &steps);

} // namespace torvane::toolkit
