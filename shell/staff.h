#pragma once

#include "data/accounts.h"
#include "shell/reporttexts.h"

#include <QWidget>

#include <memory>

namespace Ui {
class StaffPage;
}

namespace torvane::shell {

/// The report's Staff page, for managers: the accounts, and adding one, resetting a password,
/// changing a role, disabling or enabling one. Each change asks for the manager's own password,
/// which the database checks.
class StaffPage : public QWidget
{
    Q_OBJECT

public:
    explicit StaffPage(QWidget *parent = nullptr);
    ~StaffPage() override;

    /// Reads the accounts afresh.
    void refresh();

    /// The accounts as the list shows them, for printing.
    TextTable table() const;

private:
    void staffList_Click();
    void addbtn_Click();
    void passwordbtn_Click();
    void rolebtn_Click();
    void activebtn_Click();

    data::Credentials acting() const;
    const data::Account &chosen() const;
    data::Role chosenRole() const;
    void done(const QString &prompt);

    std::unique_ptr<Ui::StaffPage> ui;
    QList<data::Account> m_accounts;
};

} // namespace torvane::shell
