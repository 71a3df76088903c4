#pragma once

#include "screens/photo.h"
#include "screens/record.h"
#include "toolkit/artwork.h"
#include "toolkit/screens.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Form5;
}

namespace torvane::screens {

/// The member screen: adds, saves, finds by ID and deletes rows of the table "member", and
/// shows a photo picked from a file beside them.
class Form5 : public QWidget, public toolkit::MdiChild
{
    Q_OBJECT

public:
    explicit Form5(QWidget *parent = nullptr);
    ~Form5() override;

    /// Opens the screen's cursor on "member"; run once, when the screen is first shown.
    void Form_Load();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Command2_Click(); ///< AddNew
    void Command1_Click(); ///< Save
    void Command3_Click(); ///< Delete
    void findbtn_Click(); ///< Find
    void Command4_Click(); ///< Cancel
    void uploadimage_Click();

    std::unique_ptr<Ui::Form5> ui;
    RecordEditor m_records;
    PhotoPicker m_photo;
    toolkit::Backdrop m_backdrop {QStringLiteral(":/art/barbell.svg")};
};

} // namespace torvane::screens
