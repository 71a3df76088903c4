/*
 * Sets up the bill's form and connects its controls. The constructor puts the club's heading over
 * the laid-out one, sizes the labels and then attaches the handlers. The total is worked out when
 * the focus enters Text10, from the texts the four charge fields hold at that moment.
 */
#include "billing/bill.h"

#include "billing/total.h"
#include "data/store.h"
#include "toolkit/handlers.h"
#include "toolkit/printing.h"
#include "toolkit/screens.h"
#include "toolkit/widgets.h"

#include "ui_bill.h"

#include <QLocale>

namespace torvane::billing {

Form6::Form6(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form6>())
{
    ui->setupUi(this);
    // The club prints its own heading; the one laid out here stands in until it is set.
    const data::ClubHeading club = data::clubHeading();
    if (!club.name.isEmpty())
        ui->Label1->setText(club.name);
    if (!club.address.isEmpty())
        ui->Label2->setText(club.address);
    if (!club.phone.isEmpty())
        ui->Label3->setText(QStringLiteral("Phone: %1").arg(club.phone));

    // Sizes are set after the texts, and adjustSize() follows so that it measures the final font.
    toolkit::setPointSize(ui->Label1, 20.25);
    toolkit::setPointSize(ui->Label2, 9.75);
    toolkit::setPointSize(ui->Label3, 8.25);
    ui->Label2->setForegroundRole(QPalette::Highlight);
    ui->Label3->setForegroundRole(QPalette::Highlight);
    for (QLabel *label : {ui->Label2, ui->Label12, ui->Label13})
        label->adjustSize();
    toolkit::fitCaptions(this);

    toolkit::on(ui->Command2, &QPushButton::clicked, this, &Form6::Command2_Click);
    toolkit::on(ui->Command3, &QPushButton::clicked, this, &Form6::Command3_Click);
    toolkit::onFocusIn(ui->Text10, [this] { Text10_GotFocus(); });
    toolkit::scrollWhenCramped(this);
}

// Defined here, where ui_bill.h makes Ui::Form6 complete, as unique_ptr needs to delete it.
Form6::~Form6() = default;

void Form6::Command2_Click()
{
    toolkit::printScreen(this);
}

void Form6::Command3_Click()
{
    toolkit::hide(this);
}

// Replaces whatever Text10 held; a charge changed later shows in the total only once Text10 gets
// the focus again.
void Form6::Text10_GotFocus()
{
    const QStringList charges {
        ui->Text6->text(), ui->Text7->text(), ui->Text8->text(), ui->Text9->text()};
    ui->Text10->setText(chargeTotal(charges, QLocale()));
}

} // namespace torvane::billing
