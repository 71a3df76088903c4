#pragma once

#include <QList>

class QColor;
class QLabel;
class QRadioButton;
class QWidget;

namespace torvane::toolkit {

/// The gap kept between a caption and the box it names.
constexpr int captionMargin = 4;

/// Sets widget's font to a point size Designer cannot store (it keeps whole sizes only).
void setPointSize(QWidget *widget, double points);

/// Fills screen's background with colour.
void setBackground(QWidget *screen, const QColor &colour);

/// Our fonts run wider than the ones the screens were laid out with, so no caption of screen
/// may be cut short: every button and label grows to show its caption, a label that names a
/// box to its right (its buddy) only up to captionMargin before the box. The labels of each
/// group in alike must look alike: when one cannot fit before its box, all are set smaller
/// alike. Nothing moves.
void fitCaptions(QWidget *screen, const QList<QList<QLabel *>> &alike = {});

/// Unselects an option button; one in an exclusive group refuses to be unchecked on its own.
void unselect(QRadioButton *option);

} // namespace torvane::toolkit
