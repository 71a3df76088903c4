#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class Form6;
}

namespace torvane::billing {

/// The bill: a form filled in by hand that adds up four charges and prints itself.
class Form6 : public QWidget
{
    Q_OBJECT

public:
    explicit Form6(QWidget *parent = nullptr);
    ~Form6() override;

private:
    void Command2_Click();
    void Command3_Click();
    void Text10_GotFocus();

    std::unique_ptr<Ui::Form6> ui;
};

} // namespace torvane::billing
