/*
 * Sets up a page of labels over a painted backdrop, whose one button hides the page.
 */
#include "shell/about.h"

#include "toolkit/handlers.h"
#include "toolkit/widgets.h"

#include "ui_about.h"

#include <QLabel>

namespace torvane::shell {

Form3::Form3(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form3>())
{
    ui->setupUi(this);
    toolkit::setPointSize(ui->Command1, 8.25);
    // findChildren() searches the whole widget tree, so this must follow setupUi(), which creates
    // the labels.
    for (QLabel *label : findChildren<QLabel *>())
        label->adjustSize();
    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    toolkit::scrollWhenCramped(this);
}

Form3::~Form3() = default;

void Form3::Command1_Click()
{
    toolkit::hide(this);
}

void Form3::paintEvent(QPaintEvent *)
{
    m_backdrop.paint(this);
}

} // namespace torvane::shell
