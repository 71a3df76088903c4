#pragma once

#include "data/location.h"
#include "toolkit/artwork.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Form1;
}

namespace torvane::shell {

/// The login screen: the program's first screen, checking the user name and password.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    void Command1_Click();
    void Command2_Click();

Q_SIGNALS:
    /// LOG IN opened the database (and brought it to this version's layout), whether the login
    /// was then accepted or not.
    void databaseOpened();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void openAhead(const data::Location &location);

    std::unique_ptr<Ui::Form1> ui;
    toolkit::Backdrop m_backdrop {QStringLiteral(":/art/login.svg")};
};

} // namespace torvane::shell
