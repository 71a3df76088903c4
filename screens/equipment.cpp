#include "screens/equipment.h"

#include "data/tables.h"
#include "toolkit/artwork.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"
#include "toolkit/widgets.h"

#include "ui_equipment.h"

#include <QPixmap>

namespace torvane::screens {

namespace {

// Our fonts run wider than the ones this screen was laid out with: a caption may widen up to
// the box beside it rather than be cut short.
void fitBeforeBox(QLabel *label)
{
    const int room = label->buddy()->x() - label->x() - 4;
    label->resize(qMax(label->width(), qMin(label->sizeHint().width(), room)), label->height());
}

} // namespace

Form7::Form7(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form7>())
    , m_editor(data::equipmentTable())
{
    ui->setupUi(this);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(255, 192, 192));
    setPalette(background);
    setAutoFillBackground(true);

    toolkit::setPointSize(ui->Label5, 21.75);
    for (QWidget *button : {ui->Command1, ui->Command2})
        toolkit::setPointSize(button, 9.75);
    for (QLabel *label : {ui->Label1, ui->Label2, ui->Label3, ui->Label4})
        fitBeforeBox(label);
    ui->Picture1->setPixmap(
        QPixmap::fromImage(toolkit::drawArtwork(QStringLiteral(":/art/machines.svg"),
            ui->Picture1->contentsRect().size(), devicePixelRatioF())));

    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form7::Command1_Click);
    toolkit::on(ui->Command2, &QPushButton::clicked, this, &Form7::Command2_Click);
}

Form7::~Form7() = default;

void Form7::Form_Load()
{
    m_editor.open();
}

void Form7::Command1_Click()
{
    const QString type
        = ui->Option1->isChecked() ? QStringLiteral("Auto") : QStringLiteral("Manual");
    m_editor.startNew();
    m_editor.save(
        {{0, ui->Text1->text()}, {1, type}, {2, ui->Text2->text()}, {3, ui->Text3->text()}});
    toolkit::msgBox(QStringLiteral("Record save"));
}

void Form7::Command2_Click()
{
    toolkit::hide(this);
}

} // namespace torvane::screens
