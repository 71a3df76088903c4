#pragma once

class QColor;
class QRadioButton;
class QWidget;

namespace torvane::toolkit {

/// The gap kept between a caption and the box it names.
constexpr int captionMargin = 4;

/// Sets widget's font to a point size Designer cannot store (it keeps whole sizes only).
void setPointSize(QWidget *widget, double points);

/// Fills screen's background with colour, and writes its captions in black or white, whichever
/// reads on colour, whatever the desktop's theme.
void setBackground(QWidget *screen, const QColor &colour);

/// Our fonts run wider than the ones the screens were laid out with, so no caption of screen
/// may be cut short: every button and label grows to show its caption. A label that names a box
/// to its right (its buddy) ends captionMargin before the box; with too little room there for
/// one line it wraps onto lines below it, or else reaches further left, wherever no other
/// control stands; only a caption that fits nowhere is set smaller. No box or button moves.
void fitCaptions(QWidget *screen);

/// Lets screen scroll when it has less room than its controls need (a small display, large
/// text): its controls move onto a page inside a frameless scroll area that fills screen, with
/// their places, focus order and visibility kept. With room enough the page fills screen and no
/// control moves; with less, scroll bars reach every control. What screen paints itself stays
/// behind the page. Call it once, last in the screen's constructor; screen must have no layout.
void scrollWhenCramped(QWidget *screen);

/// The widget that shows all of screen's controls at once: the page of a screen that scrolls
/// (see scrollWhenCramped()), else screen itself. Owned by screen.
QWidget *wholePage(QWidget *screen);

/// Unselects an option button; one in an exclusive group refuses to be unchecked on its own.
void unselect(QRadioButton *option);

} // namespace torvane::toolkit
