#pragma once

#include <QMdiArea>
#include <QSvgRenderer>

namespace torvane::shell {

/// The main window's workspace: the gym hall artwork over the application-workspace colour.
class Workspace : public QMdiArea
{
    Q_OBJECT

public:
    explicit Workspace(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer m_hall;
};

} // namespace torvane::shell
