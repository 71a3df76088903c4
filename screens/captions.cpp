/*
 * Enlarges labels that have text, and buttons, to their size hints once the style sheet's fonts
 * apply.
 */
#include "screens/captions.h"

#include <QAbstractButton>
#include <QLabel>

namespace torvane::screens {

namespace {

void grow(QWidget *control)
{
    // Width and height grow separately: 80x20 with a hint of 95x17 becomes 95x20.
    control->resize(control->size().expandedTo(control->sizeHint()));
}

} // namespace

void fitCaptions(QWidget *screen)
{
    screen->ensurePolished(); // the style sheet sets the captions' fonts
    for (QLabel *label : screen->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            grow(label);
    }
    for (QAbstractButton *button : screen->findChildren<QAbstractButton *>())
        grow(button);
}

} // namespace torvane::screens
