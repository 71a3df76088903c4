#include "shell/login.h"

#include "data/settings.h"
#include "shell/splash.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"
#include "toolkit/screens.h"
#include "toolkit/widgets.h"

#include "ui_login.h"

namespace torvane::shell {

Form1::Form1(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form1>())
{
    ui->setupUi(this);
    for (QWidget *button : {ui->Command1, ui->Command2})
        toolkit::setPointSize(button, 13.5);
    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    toolkit::on(ui->Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    ui->Text1->setFocus();
}

Form1::~Form1() = default;

void Form1::Command1_Click()
{
    const data::LoginSettings login;
    if (!login.verify(ui->Text1->text(), ui->Text2->text())) {
        toolkit::msgBox(QStringLiteral("Invalid Username or Password..."));
        return;
    }
    toolkit::msgBox(QStringLiteral("Login successful"));
    toolkit::show<Loading>();
    toolkit::hide(this);
}

void Form1::Command2_Click()
{
    toolkit::end();
}

void Form1::paintEvent(QPaintEvent *)
{
    m_backdrop.paint(this);
}

} // namespace torvane::shell
