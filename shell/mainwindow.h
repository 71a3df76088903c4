#pragma once

#include <QMainWindow>

#include <memory>

class QMdiArea;

namespace Ui {
class MDIForm1;
}

namespace torvane::shell {

/// The main window: the menu that opens every screen, and the workspace they open in.
class MDIForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit MDIForm1(QWidget *parent = nullptr);
    ~MDIForm1() override;

    QMdiArea *workspace() const;

    void MnuTrainner_Click();
    void MnuMember_Click();
    void MnuEquipments_Click();
    void MnuFees_Click();
    void Report_Click();
    void MnuAbout_Click();
    void MnuExit_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void open(const QString &screen);

    std::unique_ptr<Ui::MDIForm1> ui;
};

} // namespace torvane::shell
