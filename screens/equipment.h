#pragma once

#include "screens/record.h"
#include "toolkit/screens.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Form7;
}

namespace torvane::screens {

/// Equipment: appends each purchase to the equipment table.
class Form7 : public QWidget, public toolkit::MdiChild
{
    Q_OBJECT

public:
    explicit Form7(QWidget *parent = nullptr);
    ~Form7() override;

    void Form_Load();

private:
    void Command1_Click();
    void Command2_Click();

    std::unique_ptr<Ui::Form7> ui;
    RecordEditor m_records;
};

} // namespace torvane::screens
