/*
 * Lists the staff accounts and carries out a manager's changes to them. The list's rows and
 * m_accounts are filled together by refresh() and share their indexes, so a selected row leads to
 * its account and fills the name and role boxes. The button handlers work from those boxes, pass
 * the change to data::Accounts with the credentials from acting(), and end in done(), which reads
 * the list again. An Error thrown on the way skips done(), so the boxes keep what was typed.
 */
#include "shell/staff.h"

#include "core/error.h"
#include "data/store.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"

#include "ui_staff.h"

#include <QHeaderView>
#include <QTableWidgetItem>

namespace torvane::shell {

namespace {

QStringList texts(const data::Account &account)
{
    return {account.name, data::roleText(account.role),
        account.active ? QStringLiteral("active") : QStringLiteral("disabled"),
        account.lastLogin
            ? QLocale().toString(account.lastLogin->toLocalTime(), QLocale::ShortFormat)
            : QStringLiteral("never")};
}

} // namespace

StaffPage::StaffPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::StaffPage>())
{
    ui->setupUi(this);
    ui->staffList->horizontalHeader()->setStretchLastSection(true);
    toolkit::on(
        ui->staffList, &QTableWidget::itemSelectionChanged, this, &StaffPage::staffList_Click);
    toolkit::on(ui->addbtn, &QPushButton::clicked, this, &StaffPage::addbtn_Click);
    toolkit::on(ui->passwordbtn, &QPushButton::clicked, this, &StaffPage::passwordbtn_Click);
    toolkit::on(ui->rolebtn, &QPushButton::clicked, this, &StaffPage::rolebtn_Click);
    toolkit::on(ui->activebtn, &QPushButton::clicked, this, &StaffPage::activebtn_Click);
}

StaffPage::~StaffPage() = default;

void StaffPage::refresh()
{
    // Emptied before the read, so if list() throws, the page shows no accounts rather than
    // outdated ones. Should clearing the rows signal a selection change, staffList_Click finds no
    // account for the row and returns.
    m_accounts.clear();
    ui->staffList->setRowCount(0);
    m_accounts = data::Accounts(data::databaseLocation()).list();
    const TextTable shown = table();
    ui->staffList->setColumnCount(int(shown.columns.size()));
    ui->staffList->setHorizontalHeaderLabels(shown.columns);
    ui->staffList->setRowCount(int(shown.rows.size()));
    for (int r = 0; r < shown.rows.size(); ++r) {
        for (int c = 0; c < shown.rows[r].size(); ++c)
            ui->staffList->setItem(r, c, new QTableWidgetItem(shown.rows[r][c]));
    }
}

TextTable StaffPage::table() const
{
    TextTable table {{QStringLiteral("Name"), QStringLiteral("Role"), QStringLiteral("Active"),
                         QStringLiteral("Last login")},
        {}};
    for (const data::Account &account : m_accounts)
        table.rows << texts(account);
    return table;
}

void StaffPage::staffList_Click()
{
    // currentRow() is -1 when no row is current.
    const int row = ui->staffList->currentRow();
    if (row < 0 || row >= m_accounts.size())
        return;
    ui->staffName->setText(m_accounts.at(row).name);
    ui->staffRole->setCurrentText(data::roleText(m_accounts.at(row).role));
}

// The name is that of whoever is signed in, or "Manager" when nobody is; the password is typed for
// each change, since done() clears its box.
data::Credentials StaffPage::acting() const
{
    const std::optional<data::SignedIn> who = data::signedIn();
    return {who ? who->name : QStringLiteral("Manager"), ui->ownPassword->text()};
}

// Goes by the name box, not the selected row, so a typed name works too if it matches exactly,
// case and spaces included. The reference points into m_accounts and ends with the next refresh().
const data::Account &StaffPage::chosen() const
{
    const QString name = ui->staffName->text();
    for (const data::Account &account : m_accounts) {
        if (account.name == name)
            return account;
    }
    throw Error(name.trimmed().isEmpty()
            ? QStringLiteral("Choose an account in the list first.")
            : QStringLiteral("There is no account named \"%1\".").arg(name));
}

// Any text other than "Manager" gives Desk, the role with fewer rights.
data::Role StaffPage::chosenRole() const
{
    return ui->staffRole->currentText() == QLatin1String("Manager") ? data::Role::Manager
                                                                    : data::Role::Desk;
}

// Call only after the change has succeeded. The list is read again before the message appears, so
// it already shows the new state behind it.
void StaffPage::done(const QString &prompt)
{
    // Nothing typed as a password outlives the change.
    for (QLineEdit *box : {ui->staffPassword, ui->staffAgain, ui->ownPassword})
        box->clear();
    refresh();
    toolkit::msgBox(prompt);
}

// Takes the name straight from the box instead of through chosen(), which would throw for an
// account not yet in the list.
void StaffPage::addbtn_Click()
{
    const QString name = ui->staffName->text();
    data::checkNewPassword(ui->staffPassword->text(), ui->staffAgain->text());
    data::Accounts(data::databaseLocation())
        .add(acting(), name, chosenRole(), ui->staffPassword->text());
    done(QStringLiteral("The account \"%1\" is added.").arg(name));
}

void StaffPage::passwordbtn_Click()
{
    const data::Account &account = chosen();
    data::checkNewPassword(ui->staffPassword->text(), ui->staffAgain->text());
    data::Accounts(data::databaseLocation())
        .setPassword(acting(), account.name, ui->staffPassword->text());
    done(QStringLiteral("The password of \"%1\" is set.").arg(account.name));
}

void StaffPage::rolebtn_Click()
{
    const QString name = chosen().name;
    // Selecting a row sets the role box to the account's present role, so the new one has to be
    // picked after that.
    const data::Role role = chosenRole();
    data::Accounts(data::databaseLocation()).setRole(acting(), name, role);
    done(QStringLiteral("\"%1\" is now a %2 account.").arg(name, data::roleText(role)));
}

void StaffPage::activebtn_Click()
{
    // A copy with the state from before the change: active there means it has just been disabled,
    // which is how the message is chosen.
    const data::Account account = chosen();
    data::Accounts(data::databaseLocation()).setActive(acting(), account.name, !account.active);
    done(account.active ? QStringLiteral("\"%1\" is disabled.").arg(account.name)
                        : QStringLiteral("\"%1\" is enabled.").arg(account.name));
}

} // namespace torvane::shell
