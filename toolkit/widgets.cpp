#include "toolkit/widgets.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace torvane::toolkit {

namespace {

// The page that holds a scrolling screen's controls.
const char *const pageName = "scrollingPage";

// The smallest size a caption is set to, however little room it has.
constexpr double smallestPoints = 6;

void grow(QWidget *control)
{
    control->resize(control->size().expandedTo(control->sizeHint()));
}

// Where a sibling stands: a one-line caption only as far as its text reaches.
QRect taken(const QWidget *sibling)
{
    const auto *label = qobject_cast<const QLabel *>(sibling);
    if (!label || label->wordWrap())
        return sibling->geometry();
    return QRect(label->pos(), label->size().boundedTo(label->sizeHint()));
}

// True when place is inside the caption's parent and clear of every other control there.
bool isFree(const QLabel *caption, const QRect &place)
{
    const QWidget *parent = caption->parentWidget();
    if (!parent->contentsRect().contains(place))
        return false;
    const auto siblings = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    return std::none_of(siblings.cbegin(), siblings.cend(), [&](const QWidget *sibling) {
        return sibling != caption && !sibling->isHidden() && taken(sibling).intersects(place);
    });
}

int widestWord(const QLabel *caption)
{
    const QFontMetrics metrics(caption->font());
    int widest = 0;
    for (const QString &word : caption->text().split(u' ', Qt::SkipEmptyParts))
        widest = qMax(widest, metrics.horizontalAdvance(word));
    return widest;
}

// Places a caption naming the box to its right at its present size, keeping captionMargin
// before the box: on one line where it has the room; else wrapped onto lines below, where
// nothing stands under it; else on one line reaching further left, where nothing stands
// there. False when none of these has the room.
bool placeBeforeBox(QLabel *caption)
{
    const int end = caption->buddy()->x() - captionMargin;
    const int room = end - caption->x();
    caption->setWordWrap(false);
    const QSize line = caption->sizeHint();
    if (line.width() <= room) {
        caption->resize(
            qMax(caption->width(), line.width()), qMax(caption->height(), line.height()));
        return true;
    }
    caption->setWordWrap(true);
    const QRect wrapped(caption->pos(), QSize(room, caption->heightForWidth(room)));
    if (widestWord(caption) <= room - 2 * caption->margin() && isFree(caption, wrapped)) {
        caption->setGeometry(wrapped);
        return true;
    }
    caption->setWordWrap(false);
    const QRect reaching(
        end - line.width(), caption->y(), line.width(), qMax(caption->height(), line.height()));
    if (isFree(caption, reaching)) {
        caption->setGeometry(reaching);
        return true;
    }
    return false;
}

// A caption keeps its size where it can, and is set smaller only when it cannot be placed
// whole at all.
void fitBeforeBox(QLabel *caption)
{
    double points = caption->font().pointSizeF();
    while (!placeBeforeBox(caption) && points > smallestPoints) {
        points -= 0.25;
        setPointSize(caption, points);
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
    // A dark desktop theme's light text would not read on a light background of our own.
    background.setColor(QPalette::WindowText, colour.lightnessF() > 0.5 ? Qt::black : Qt::white);
    screen->setPalette(background);
    screen->setAutoFillBackground(true);
}

void fitCaptions(QWidget *screen)
{
    screen->ensurePolished(); // a style sheet may set the captions' fonts
    for (QLabel *label : screen->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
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

void scrollWhenCramped(QWidget *screen)
{
    Q_ASSERT(!screen->layout());
    const QRect used = screen->childrenRect();
    const QSize needed(std::max(used.right() + 1, 0), std::max(used.bottom() + 1, 0));
    const auto controls = screen->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);

    auto *area = new QScrollArea(screen);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    // The page joins the screen's window before the controls move onto it, so that Qt keeps
    // their focus order as it was.
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(pageName));
    page->setMinimumSize(needed);
    area->setWidget(page);
    page->setAutoFillBackground(false); // setWidget() turns it on
    for (QWidget *control : controls) {
        if (control->isWindow())
            continue;
        const bool shown = !control->isHidden();
        control->setParent(page);
        control->setVisible(shown);
    }
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
}

QWidget *wholePage(QWidget *screen)
{
    auto *page = screen->findChild<QWidget *>(QLatin1String(pageName));
    return page ? page : screen;
}

} // namespace torvane::toolkit
