#pragma once

#include "screens/record.h"
#include "toolkit/screens.h"

#include <QSvgRenderer>
#include <QWidget>

#include <memory>

namespace Ui {
class fees;
}

namespace torvane::screens {

/// Fee payments: records what a member paid and for which period, and opens the bill.
class fees : public QWidget, public toolkit::MdiChild
{
    Q_OBJECT

public:
    explicit fees(QWidget *parent = nullptr);
    ~fees() override;

    void Form_Load();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();

    std::unique_ptr<Ui::fees> ui;
    RecordEditor m_records;
    QSvgRenderer m_art;
};

} // namespace torvane::screens
