#include "shell/mainwindow.h"

#include "shell/dailybackup.h"
#include "shell/workspace.h"
#include "toolkit/handlers.h"
#include "toolkit/memory.h"
#include "toolkit/screens.h"

#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QShowEvent>

namespace torvane::shell {

MDIForm1::MDIForm1(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MDIForm1>())
{
    // The desk works in this window for hours, opening and closing screens with large
    // pictures; their memory should go back to the system when they close.
    toolkit::returnLargeBuffersWhenFreed();
    ui->setupUi(this);
    toolkit::on(ui->MnuTrainner, &QAction::triggered, this, &MDIForm1::MnuTrainner_Click);
    toolkit::on(ui->MnuMember, &QAction::triggered, this, &MDIForm1::MnuMember_Click);
    toolkit::on(ui->MnuEquipments, &QAction::triggered, this, &MDIForm1::MnuEquipments_Click);
    toolkit::on(ui->MnuFees, &QAction::triggered, this, &MDIForm1::MnuFees_Click);
    toolkit::on(ui->Report, &QAction::triggered, this, &MDIForm1::Report_Click);
    toolkit::on(ui->MnuAbout, &QAction::triggered, this, &MDIForm1::MnuAbout_Click);
    toolkit::on(ui->MnuExit, &QAction::triggered, this, &MDIForm1::MnuExit_Click);
}

MDIForm1::~MDIForm1() = default;

QMdiArea *MDIForm1::workspace() const
{
    return ui->workspace;
}

void MDIForm1::open(const QString &screen)
{
    toolkit::hide(this);
    toolkit::show(screen);
}

void MDIForm1::MnuTrainner_Click()
{
    open(QStringLiteral("Form4"));
}

void MDIForm1::MnuMember_Click()
{
    open(QStringLiteral("Form5"));
}

void MDIForm1::MnuEquipments_Click()
{
    open(QStringLiteral("Form7"));
}

void MDIForm1::MnuFees_Click()
{
    open(QStringLiteral("fees"));
}

void MDIForm1::Report_Click()
{
    open(QStringLiteral("Form2"));
}

void MDIForm1::MnuAbout_Click()
{
    open(QStringLiteral("Form3"));
}

void MDIForm1::MnuExit_Click()
{
    toolkit::end();
}

void MDIForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    tellBackupFailure();
}

void MDIForm1::closeEvent(QCloseEvent *event)
{
    // With the main window gone the operator could reach nothing: end instead of lingering.
    event->accept();
    toolkit::end();
}

} // namespace torvane::shell
