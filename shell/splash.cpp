#include "shell/splash.h"

#include "shell/mainwindow.h"
#include "toolkit/handlers.h"
#include "toolkit/screens.h"

#include "ui_splash.h"

#include <QTimer>

namespace torvane::shell {

Loading::Loading(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Loading>())
    , Timer1(new QTimer(this))
{
    ui->setupUi(this);
    QFont title = ui->Label3->font();
    title.setPointSizeF(51.75);
    ui->Label3->setFont(title);
    QFont credit = ui->Label4->font();
    credit.setPointSizeF(17.25);
    ui->Label4->setFont(credit);
    QFont progress = ui->Label1->font();
    progress.setPointSizeF(9.75);
    ui->Label1->setFont(progress);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(250);
    toolkit::on(Timer1, &QTimer::timeout, this, &Loading::Timer1_Timer);
    Timer1->start();
}

Loading::~Loading() = default;

void Loading::Timer1_Timer()
{
    ui->ProgressBar1->setValue(ui->ProgressBar1->value() + 4);
    ui->Label1->setText(QStringLiteral("Process Completed=%1").arg(ui->ProgressBar1->value()));
    if (ui->ProgressBar1->value() == 100) {
        toolkit::show<MDIForm1>();
        Timer1->stop();
        toolkit::hide(this);
    }
}

void Loading::paintEvent(QPaintEvent *)
{
    m_backdrop.paint(this);
}

} // namespace torvane::shell
