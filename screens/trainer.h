#pragma once

#include "screens/photo.h"
#include "screens/record.h"
#include "toolkit/artwork.h"
#include "toolkit/screens.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Form4;
}

namespace torvane::screens {

/// The trainer screen: adds, saves, finds by ID and deletes rows of the table "trainner", and
/// shows a photo picked from a file beside them.
class Form4 : public QWidget, public toolkit::MdiChild
{
    Q_OBJECT

public:
    explicit Form4(QWidget *parent = nullptr);
    ~Form4() override;

    /// Opens the screen's cursor on "trainner"; run once, when the screen is first shown.
    void Form_Load();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Command1_Click(); ///< Add New
    void Command2_Click(); ///< Save
    void Command4_Click(); ///< Delete
    void findbtn_Click(); ///< Find
    void Command5_Click(); ///< Cancel
    void uploadimage_Click();

    std::unique_ptr<Ui::Form4> ui;
    RecordEditor m_records;
    PhotoPicker m_photo;
    toolkit::Backdrop m_backdrop {QStringLiteral(":/art/barbell.svg")};
};

} // namespace torvane::screens
