/*
 * Runs a form that appends equipment rows and never edits an earlier one. The constructor ties the
 * controls to columns in m_records, Form_Load opens the cursor, and Command1 hands the controls'
 * values to saveAsNew(). Command2 hides the form without saving.
 */
#include "screens/equipment.h"

#include "data/tables.h"
#include "toolkit/artwork.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"
#include "toolkit/widgets.h"

#include "ui_equipment.h"

#include <QPixmap>

namespace torvane::screens {

Form7::Form7(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form7>())
    , m_records(data::equipmentTable())
{
    ui->setupUi(this);
    toolkit::setBackground(this, QColor(255, 192, 192));

    toolkit::setPointSize(ui->Label5, 21.75);
    for (QWidget *button : {ui->Command1, ui->Command2})
        toolkit::setPointSize(button, 9.75);
    toolkit::fitCaptions(this);
    ui->Picture1->setPixmap(
        QPixmap::fromImage(toolkit::drawArtwork(QStringLiteral(":/art/machines.svg"),
            ui->Picture1->contentsRect().size(), devicePixelRatioF())));

    // Mapping needs the built form: addMapping() looks up the label whose buddy is the box, to
    // name the field in messages.
    m_records.addMapping(ui->Text1, data::equipment::Name);
    // No choice saves "Manual".
    m_records.addChoice(data::equipment::Type, ui->Option1, QStringLiteral("Auto"), ui->Option2,
        QStringLiteral("Manual"));
    m_records.addMapping(ui->Text2, data::equipment::Price);
    m_records.addMapping(ui->Text3, data::equipment::PurchaseDate);

    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form7::Command1_Click);
    toolkit::on(ui->Command2, &QPushButton::clicked, this, &Form7::Command2_Click);
    toolkit::scrollWhenCramped(this);
}

// Defined here because unique_ptr can destroy Ui::Form7 only where its type is complete.
Form7::~Form7() = default;

void Form7::Form_Load()
{
    m_records.open();
}

void Form7::Command1_Click()
{
    // Every Save appends a row of its own.
    m_records.saveAsNew();
    // Reached only when the save succeeded, as a refused one throws.
    toolkit::msgBox(QStringLiteral("Record save"));
}

void Form7::Command2_Click()
{
    toolkit::hide(this);
}

} // namespace torvane::screens
