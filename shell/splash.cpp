/*
 * Moves a progress bar forward on a repeating timer and, once it is full, opens the main window
 * and hides itself.
 */
#include "shell/splash.h"

#include "toolkit/handlers.h"
#include "toolkit/screens.h"
#include "toolkit/widgets.h"

#include "ui_splash.h"

#include <QTimer>

namespace torvane::shell {

Loading::Loading(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Loading>())
    , Timer1(new QTimer(this))
{
    ui->setupUi(this);
    toolkit::setPointSize(ui->Label3, 51.75);
    toolkit::setPointSize(ui->Label4, 17.25);
    toolkit::setPointSize(ui->Label1, 9.75);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(tickIntervalMs);
    toolkit::on(Timer1, &QTimer::timeout, this, &Loading::Timer1_Timer);
    Timer1->start();
}

Loading::~Loading() = default;

void Loading::Timer1_Timer()
{
    ui->ProgressBar1->setValue(ui->ProgressBar1->value() + tickStep);
    ui->Label1->setText(QStringLiteral("Process Completed=%1").arg(ui->ProgressBar1->value()));
    // Tested for equality, so tickStep must divide fullValue: from 0, steps of 4 reach 100 at tick
    // 25, while steps of 3 would go from 99 to 102.
    if (ui->ProgressBar1->value() == fullValue) {
        toolkit::show(QStringLiteral("MDIForm1"));
        // The timer repeats, so without this it would go on calling the handler behind the main
        // window.
        Timer1->stop();
        toolkit::hide(this);
    }
}

void Loading::paintEvent(QPaintEvent *)
{
    m_backdrop.paint(this);
}

} // namespace torvane::shell
