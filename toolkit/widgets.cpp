#include "toolkit/widgets.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QSet>

namespace torvane::toolkit {

namespace {

// The smallest size a caption is set to, however little room it has.
constexpr double smallestPoints = 6;

void grow(QWidget *control)
{
    control->resize(control->size().expandedTo(control->sizeHint()));
}

int roomBeforeBox(const QLabel *label)
{
    return label->buddy()->x() - label->x() - captionMargin;
}

bool fitsAt(const QList<QLabel *> &labels, double points)
{
    for (const QLabel *label : labels) {
        QFont font = label->font();
        font.setPointSizeF(points);
        if (QFontMetrics(font).horizontalAdvance(label->text()) > roomBeforeBox(label))
            return false;
    }
    return true;
}

// A label naming a box to its right widens up to the box.
void fitBeforeBox(QLabel *label)
{
    const QSize hint = label->sizeHint();
    label->resize(qMax(label->width(), qMin(hint.width(), roomBeforeBox(label))),
        qMax(label->height(), hint.height()));
}

// Labels that must look alike: when one cannot fit before its box, all are set smaller alike;
// each is centred beside its box.
void fitGroupBeforeBoxes(const QList<QLabel *> &labels)
{
    double points = labels.first()->font().pointSizeF();
    while (!fitsAt(labels, points) && points > smallestPoints)
        points -= 0.25;
    for (QLabel *label : labels) {
        setPointSize(label, points);
        label->adjustSize();
        label->resize(label->width(), qMax(label->height(), label->buddy()->height()));
    }
}

} // namespace

void setPointSize(QWidget *widget, double points)
{
    QFont font = widget->font();
    font.setPointSizeF(points);
    widget->setFont(font);
}

void setBackground(QWidget *screen, const QColor &colour)
{
    QPalette background = screen->palette();
    background.setColor(QPalette::Window, colour);
    screen->setPalette(background);
    screen->setAutoFillBackground(true);
}

void fitCaptions(QWidget *screen, const QList<QList<QLabel *>> &alike)
{
    screen->ensurePolished(); // a style sheet may set the captions' fonts
    QSet<QLabel *> grouped;
    for (const QList<QLabel *> &group : alike) {
        fitGroupBeforeBoxes(group);
        grouped.unite(QSet<QLabel *>(group.cbegin(), group.cend()));
    }
    for (QLabel *label : screen->findChildren<QLabel *>()) {
        if (label->text().isEmpty() || grouped.contains(label))
            continue;
        if (label->buddy() && label->buddy()->x() > label->x())
            fitBeforeBox(label);
        else
            grow(label);
    }
    for (QAbstractButton *button : screen->findChildren<QAbstractButton *>())
        grow(button);
}

void unselect(QRadioButton *option)
{
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(true);
}

} // namespace torvane::toolkit
