#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class Form2;
}

namespace torvane::shell {

/// The report screen: a window of its own with its title and a way back.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    explicit Form2(QWidget *parent = nullptr);
    ~Form2() override;

    void Command1_Click();

private:
    std::unique_ptr<Ui::Form2> ui;
};

} // namespace torvane::shell
