#include "shell/workspace.h"

#include <QPainter>

namespace torvane::shell {

Workspace::Workspace(QWidget *parent)
    : QMdiArea(parent)
    , m_hall(QStringLiteral(":/art/hall.svg"))
{ }

void Workspace::paintEvent(QPaintEvent *event)
{
    QMdiArea::paintEvent(event);
    QPainter painter(viewport());
    // Keep the picture's proportions so the title on it is never squashed.
    QSizeF size = m_hall.defaultSize();
    size.scale(viewport()->size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(QRectF(viewport()->rect()).center());
    m_hall.render(&painter, target);
}

} // namespace torvane::shell
