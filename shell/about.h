#pragma once

#include "toolkit/artwork.h"
#include "toolkit/screens.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Form3;
}

namespace torvane::shell {

/// The about screen: the product, its version and who made it.
class Form3 : public QWidget, public toolkit::MdiChild
{
    Q_OBJECT

public:
    explicit Form3(QWidget *parent = nullptr);
    ~Form3() override;

    void Command1_Click();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<Ui::Form3> ui;
    toolkit::Backdrop m_backdrop {QStringLiteral(":/art/corner.svg")};
};

} // namespace torvane::shell
