/*
 * Records fee payments through a RecordEditor that holds the current row. Command4 starts a blank
 * row and Command1 stores the controls into the current one, or into a new row when there is none.
 * The row stays current after a save, so saving again rewrites it; a further payment needs
 * Command4 first.
 */
#include "screens/fees.h"

#include "data/tables.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"
#include "toolkit/widgets.h"

#include "ui_fees.h"

#include <QPainter>
#include <QPixmap>

namespace torvane::screens {

fees::fees(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::fees>())
    , m_records(data::feesTable())
    , m_art(QStringLiteral(":/art/coins.svg"))
{
    ui->setupUi(this);
    toolkit::setBackground(this, QColor(255, 192, 255));
    // A new QPixmap has undefined contents, so it is filled before it serves as a blank window
    // icon.
    QPixmap noIcon(16, 16);
    noIcon.fill(Qt::transparent);
    setWindowIcon(QIcon(noIcon));

    toolkit::setPointSize(ui->Label5, 21.75);
    for (QWidget *option : {ui->Option1, ui->Option2})
        toolkit::setPointSize(option, 9.75);
    for (QWidget *button : {ui->Command1, ui->Command2, ui->Command3, ui->Command4})
        toolkit::setPointSize(button, 17.25);

    // The captions used in messages are taken from the labels now, so setupUi() must come first.
    m_records.addMapping(ui->Text1, data::fee::MemberId);
    m_records.addMapping(ui->Text2, data::fee::MemberName);
    m_records.addMapping(ui->Text3, data::fee::Amount);
    // No choice saves "Yearly".
    m_records.addChoice(data::fee::Period, ui->Option1, QStringLiteral("Monthly"), ui->Option2,
        QStringLiteral("Yearly"));

    toolkit::on(ui->Command1, &QPushButton::clicked, this, &fees::Command1_Click);
    toolkit::on(ui->Command2, &QPushButton::clicked, this, &fees::Command2_Click);
    toolkit::on(ui->Command3, &QPushButton::clicked, this, &fees::Command3_Click);
    toolkit::on(ui->Command4, &QPushButton::clicked, this, &fees::Command4_Click);
    toolkit::scrollWhenCramped(this);
}

fees::~fees() = default;

void fees::Form_Load()
{
    m_records.open();
}

void fees::Command4_Click()
{
    m_records.addNew();
}

void fees::Command1_Click()
{
    m_records.save();
    // A refused save throws, which skips this message.
    toolkit::msgBox(QStringLiteral("Record save"));
}

void fees::Command3_Click()
{
    // Opens the other form without saving; what was typed here stays unsaved until Command1.
    toolkit::show(QStringLiteral("Form6"));
}

void fees::Command2_Click()
{
    toolkit::hide(this);
}

void fees::paintEvent(QPaintEvent *)
{
    // The artwork keeps its own size at the top left, like a form's picture.
    QPainter painter(this);
    // The target rectangle comes from the SVG's default size, so resizing the window does not
    // stretch the picture.
    m_art.render(&painter, QRectF(QPointF(0, 0), m_art.defaultSize()));
}

} // namespace torvane::screens
