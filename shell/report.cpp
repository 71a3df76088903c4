#include "shell/report.h"

#include "toolkit/handlers.h"
#include "toolkit/screens.h"

#include "ui_report.h"

namespace torvane::shell {

Form2::Form2(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form2>())
{
    ui->setupUi(this);
    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
}

Form2::~Form2() = default;

void Form2::Command1_Click()
{
    // The report stays open beside the main window.
    toolkit::show(QStringLiteral("MDIForm1"));
}

} // namespace torvane::shell
