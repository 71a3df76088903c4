#pragma once

class QRadioButton;
class QWidget;

namespace torvane::toolkit {

/// Sets widget's font to a point size Designer cannot store (it keeps whole sizes only).
void setPointSize(QWidget *widget, double points);

/// Unselects an option button; one in an exclusive group refuses to be unchecked on its own.
void unselect(QRadioButton *option);

} // namespace torvane::toolkit
