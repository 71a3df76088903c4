#include "screens/member.h"

#include "data/tables.h"
#include "screens/captions.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"
#include "toolkit/widgets.h"

#include "ui_member.h"

#include <QRadioButton>

namespace torvane::screens {

Form5::Form5(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form5>())
    , m_records(data::memberTable())
{
    ui->setupUi(this);
    fitCaptions(this);
    toolkit::on(ui->Command2, &QPushButton::clicked, this, &Form5::Command2_Click);
    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form5::Command1_Click);
    toolkit::on(ui->Command3, &QPushButton::clicked, this, &Form5::Command3_Click);
    toolkit::on(ui->findbtn, &QPushButton::clicked, this, &Form5::findbtn_Click);
    toolkit::on(ui->Command4, &QPushButton::clicked, this, &Form5::Command4_Click);
    toolkit::on(ui->uploadimage, &QPushButton::clicked, this, &Form5::uploadimage_Click);
}

Form5::~Form5() = default;

void Form5::Form_Load()
{
    m_records.open();
}

void Form5::Command2_Click()
{
    ui->Text1->clear();
    ui->Text2->clear();
    ui->Text3->clear();
    ui->Text4->clear();
    toolkit::unselect(ui->Option1);
    toolkit::unselect(ui->Option2);
    ui->Text6->clear();
    m_records.startNew();
}

void Form5::Command1_Click()
{
    m_records.save({
        {0, ui->Text1->text()},
        {1, ui->Text2->text()},
        {2, ui->Text3->text()},
        {3, ui->Text4->text()},
        {4, ui->Option1->isChecked() ? QStringLiteral("Male") : QStringLiteral("Female")},
        {5, ui->Text6->text()},
    });
    toolkit::msgBox(QStringLiteral("Record save"));
}

void Form5::Command3_Click()
{
    m_records.remove();
    toolkit::msgBox(QStringLiteral("Record Deleted"));
}

void Form5::findbtn_Click()
{
    m_records.find(ui->Text1->text(), [this](const data::TableCursor &row) {
        ui->Text2->setText(row.field(1));
        ui->Text3->setText(row.field(2));
        ui->Text4->setText(row.field(3));
        if (row.field(4) == QStringLiteral("Male"))
            ui->Option1->setChecked(true);
        else
            ui->Option2->setChecked(true);
        ui->Text6->setText(row.field(5));
    });
}

void Form5::Command4_Click()
{
    toolkit::hide(this);
}

void Form5::uploadimage_Click()
{
    m_photo.upload(this, ui->Image1);
}

void Form5::paintEvent(QPaintEvent *)
{
    m_backdrop.paint(this);
}

} // namespace torvane::screens
