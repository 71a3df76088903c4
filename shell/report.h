#pragma once

#include "data/accounts.h"
#include "shell/duelist.h"

#include <QWidget>

#include <array>
#include <memory>

class QTextDocument;

namespace Ui {
class Form2;
}

namespace torvane::data {
class Reports;
}

namespace torvane::shell {

/// The report screen: a window of its own with its title and a way back, and the club's
/// reports on its pages: fees due, income and members, which only read, and for a manager the
/// staff accounts. A Desk account sees neither the income nor the staff.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    explicit Form2(QWidget *parent = nullptr);
    ~Form2() override;

    /// Reads the page shown afresh, and the others when next shown; run at each showing, so a
    /// window opened again shows what every desk has saved since.
    void Form_Activate();

    void Command1_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum Page { Due, Income, Members, Staff };

    Page pageAt(int index) const;

    void refreshbtn_Click();
    void printbtn_Click();
    void pdfbtn_Click();
    void csvbtn_Click();
    void dueDays_Change();
    void pages_Click();
    void dueList_DblClick();
    void staffList_Click();
    void addbtn_Click();
    void passwordbtn_Click();
    void rolebtn_Click();
    void activebtn_Click();

    data::Reports &reports();
    DueFetch dueFetch();
    void read(int index);
    void readDue();
    void readIncome();
    void readMembers();
    void readStaff();
    data::Credentials acting() const;
    const data::Account &chosenAccount() const;
    data::Role chosenRole() const;
    void staffChanged(const QString &prompt);
    std::unique_ptr<QTextDocument> pageDocument();
    QString pageTitle() const;

    std::unique_ptr<Ui::Form2> ui;
    std::unique_ptr<data::Reports> m_reports;
    DueListModel m_due;
    QList<data::Account> m_accounts;
    std::array<bool, 4> m_read {};
};

} // namespace torvane::shell
