/*
 * Edits member rows by passing each button on to a RecordEditor, which tracks the current row
 * between clicks. The constructor maps boxes and options to columns, and Form_Load opens the
 * cursor with no row current. Find or AddNew then decides which row Save and Delete act on. The
 * photo and backdrop are kept apart from the record.
 */
#include "screens/member.h"

#include "data/tables.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"
#include "toolkit/widgets.h"

#include "ui_member.h"

namespace torvane::screens {

Form5::Form5(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form5>())
    , m_records(data::memberTable())
{
    ui->setupUi(this);
    toolkit::fitCaptions(this);

    m_records.addMapping(ui->Text1, data::member::Id);
    m_records.addMapping(ui->Text2, data::member::Name);
    m_records.addMapping(ui->Text3, data::member::Address);
    m_records.addMapping(ui->Text4, data::member::Weight);
    // No choice saves "Female".
    m_records.addChoice(data::member::Gender, ui->Option1, QStringLiteral("Male"), ui->Option2,
        QStringLiteral("Female"));
    m_records.addMapping(ui->Text6, data::member::Age);
    // Lets Find search by name when the ID box is empty; the address tells members of one name
    // apart in the chooser.
    m_records.addNameSearch(ui->Text2, data::member::Address, QStringLiteral("member"));

    toolkit::on(ui->Command2, &QPushButton::clicked, this, &Form5::Command2_Click);
    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form5::Command1_Click);
    toolkit::on(ui->Command3, &QPushButton::clicked, this, &Form5::Command3_Click);
    toolkit::on(ui->findbtn, &QPushButton::clicked, this, &Form5::findbtn_Click);
    // Enter in the ID box finds, as Find does.
    toolkit::on(ui->Text1, &QLineEdit::returnPressed, this, &Form5::findbtn_Click);
    toolkit::on(ui->Command4, &QPushButton::clicked, this, &Form5::Command4_Click);
    toolkit::on(ui->uploadimage, &QPushButton::clicked, this, &Form5::uploadimage_Click);
    toolkit::scrollWhenCramped(this);
}

Form5::~Form5() = default;

void Form5::Form_Load()
{
    m_records.open();
}

void Form5::Command2_Click()
{
    m_records.addNew();
}

void Form5::Command1_Click()
{
    // With no current row, this stores the boxes as a new one.
    m_records.save();
    toolkit::msgBox(QStringLiteral("Record save"));
}

void Form5::Command3_Click()
{
    // The boxes keep the deleted member's values and no row is current, so a Save straight
    // afterwards stores them again as a new row. With nothing to delete this throws, and the
    // message is skipped.
    m_records.remove();
    toolkit::msgBox(QStringLiteral("Record Deleted"));
}

void Form5::findbtn_Click()
{
    m_records.find(this);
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
