#include "screens/trainer.h"

#include "data/tables.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"
#include "toolkit/widgets.h"

#include "ui_trainer.h"

namespace torvane::screens {

Form4::Form4(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form4>())
    , m_records(data::trainerTable())
{
    ui->setupUi(this);
    toolkit::fitCaptions(this);

    m_records.addMapping(ui->Text1, data::trainer::Id);
    m_records.addMapping(ui->Text2, data::trainer::Name);
    m_records.addMapping(ui->Text3, data::trainer::Phone);
    m_records.addMapping(ui->Text4, data::trainer::Email);
    // Each box goes to the column one below its number: the age box (Text5), shown below the
    // weight, to the age column; the weight box (Text6) to the weight column.
    m_records.addMapping(ui->Text5, data::trainer::Age);
    m_records.addMapping(ui->Text6, data::trainer::Weight);
    m_records.addNameSearch(ui->Text2, data::trainer::Phone, QStringLiteral("trainer"));

    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form4::Command1_Click);
    toolkit::on(ui->Command2, &QPushButton::clicked, this, &Form4::Command2_Click);
    toolkit::on(ui->Command4, &QPushButton::clicked, this, &Form4::Command4_Click);
    toolkit::on(ui->findbtn, &QPushButton::clicked, this, &Form4::findbtn_Click);
    // Enter in the ID box finds, as Find does.
    toolkit::on(ui->Text1, &QLineEdit::returnPressed, this, &Form4::findbtn_Click);
    toolkit::on(ui->Command5, &QPushButton::clicked, this, &Form4::Command5_Click);
    toolkit::on(ui->uploadimage, &QPushButton::clicked, this, &Form4::uploadimage_Click);
    toolkit::scrollWhenCramped(this);
}

Form4::~Form4() = default;

void Form4::Form_Load()
{
    m_records.open();
}

void Form4::Command1_Click()
{
    m_records.addNew();
}

void Form4::Command2_Click()
{
    m_records.save();
    toolkit::msgBox(QStringLiteral("Record save"));
}

void Form4::Command4_Click()
{
    m_records.remove();
    toolkit::msgBox(QStringLiteral("Record Deleted"));
}

void Form4::findbtn_Click()
{
    m_records.find(this);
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
