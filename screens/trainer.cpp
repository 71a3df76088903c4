#include "screens/trainer.h"

#include "data/tables.h"
#include "screens/captions.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"

#include "ui_trainer.h"

namespace torvane::screens {

Form4::Form4(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form4>())
    , m_records(data::trainnerTable())
{
    ui->setupUi(this);
    fitCaptions(this);
    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form4::Command1_Click);
    toolkit::on(ui->Command2, &QPushButton::clicked, this, &Form4::Command2_Click);
    toolkit::on(ui->Command4, &QPushButton::clicked, this, &Form4::Command4_Click);
    toolkit::on(ui->findbtn, &QPushButton::clicked, this, &Form4::findbtn_Click);
    toolkit::on(ui->Command5, &QPushButton::clicked, this, &Form4::Command5_Click);
    toolkit::on(ui->uploadimage, &QPushButton::clicked, this, &Form4::uploadimage_Click);
}

Form4::~Form4() = default;

void Form4::Form_Load()
{
    m_records.open();
}

void Form4::Command1_Click()
{
    ui->Text1->clear();
    ui->Text2->clear();
    ui->Text3->clear();
    ui->Text4->clear();
    ui->Text5->clear();
    ui->Text6->clear();
    m_records.startNew();
}

// Each box goes to the column one below its number: the age (Text5, shown below the weight)
// to column 4, the weight (Text6) to column 5.
void Form4::Command2_Click()
{
    m_records.save({
        {0, ui->Text1->text()},
        {1, ui->Text2->text()},
        {2, ui->Text3->text()},
        {3, ui->Text4->text()},
        {4, ui->Text5->text()},
        {5, ui->Text6->text()},
    });
    toolkit::msgBox(QStringLiteral("Record save"));
}

void Form4::Command4_Click()
{
    m_records.remove();
    toolkit::msgBox(QStringLiteral("Record Deleted"));
}

void Form4::findbtn_Click()
{
    m_records.find(ui->Text1->text(), [this](const data::TableCursor &row) {
        ui->Text2->setText(row.field(1));
        ui->Text3->setText(row.field(2));
        ui->Text4->setText(row.field(3));
        ui->Text5->setText(row.field(4));
        ui->Text6->setText(row.field(5));
    });
}

void Form4::Command5_Click()
{
    toolkit::hide(this);
}

void Form4::uploadimage_Click()
{
    m_photo.upload(this, ui->Image1);
}

void Form4::paintEvent(QPaintEvent *)
{
    m_backdrop.paint(this);
}

} // namespace torvane::screens
