#include "shell/report.h"

#include "core/error.h"
#include "data/reports.h"
#include "data/store.h"
#include "shell/reporttexts.h"
#include "toolkit/handlers.h"
#include "toolkit/printing.h"
#include "toolkit/prompts.h"
#include "toolkit/screens.h"
#include "toolkit/widgets.h"

#include "ui_report.h"

#include <QAbstractButton>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QTextDocument>
#include <QValueAxis>

namespace torvane::shell {

namespace {

// The pages' margin around the tabs, below the title and the buttons.
constexpr int margin = 16;

// How many months the income and members pages show: this month and the 11 before it.
constexpr int months = 12;

void fill(QTableWidget *widget, const TextTable &table)
{
    widget->clear();
    widget->setColumnCount(int(table.columns.size()));
    widget->setHorizontalHeaderLabels(table.columns);
    widget->setRowCount(int(table.rows.size()));
    for (int r = 0; r < table.rows.size(); ++r) {
        for (int c = 0; c < table.rows[r].size(); ++c) {
            auto *item = new QTableWidgetItem(table.rows[r][c]);
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            widget->setItem(r, c, item);
        }
    }
    widget->resizeColumnsToContents();
}

// The chart draws amounts; the table beside it keeps them exact.
double plotted(Money money)
{
    return double(money.hundredths()) / 100.0;
}

void drawIncome(QChart *chart, const data::Income &income)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    auto *monthly = new QBarSet(QStringLiteral("Monthly"));
    auto *yearly = new QBarSet(QStringLiteral("Yearly"));
    auto *other = new QBarSet(QStringLiteral("Other"));
    QStringList categories;
    bool anyOther = false;
    for (const data::MonthIncome &month : income.months) {
        categories << monthText(month.month);
        *monthly << plotted(month.monthly);
        *yearly << plotted(month.yearly);
        *other << plotted(month.other);
        anyOther = anyOther || month.other != Money();
    }
    auto *series = new QStackedBarSeries;
    series->append(monthly);
    series->append(yearly);
    if (anyOther)
        series->append(other);
    else
        delete other;
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsAngle(-90);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    y->applyNiceNumbers();
}

} // namespace

Form2::Form2(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form2>())
{
    ui->setupUi(this);
    ui->dueList->setModel(&m_due);
    ui->dueList->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The view's own chart: one set in its place would leave this one to nobody.
    QChart *chart = ui->incomeChart->chart();
    chart->setTitle(QStringLiteral("Fees taken per month"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    ui->incomeChart->setRenderHint(QPainter::Antialiasing);

    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    toolkit::on(ui->refreshbtn, &QPushButton::clicked, this, &Form2::refreshbtn_Click);
    // At once, not after the pressed look a button's own shortcut shows first.
    toolkit::on(
        new QShortcut(Qt::Key_F5, this), &QShortcut::activated, this, &Form2::refreshbtn_Click);
    toolkit::on(ui->printbtn, &QPushButton::clicked, this, &Form2::printbtn_Click);
    toolkit::on(ui->pdfbtn, &QPushButton::clicked, this, &Form2::pdfbtn_Click);
    toolkit::on(ui->csvbtn, &QPushButton::clicked, this, &Form2::csvbtn_Click);
    toolkit::on(ui->dueDays, &QSpinBox::valueChanged, this, &Form2::dueDays_Change);
    toolkit::on(ui->pages, &QTabWidget::currentChanged, this, &Form2::pages_Click);
    // Enter or a double-click on a line.
    toolkit::on(ui->dueList, &QTableView::activated, this, &Form2::dueList_DblClick);
    ui->staffList->horizontalHeader()->setStretchLastSection(true);
    toolkit::on(ui->staffList, &QTableWidget::itemSelectionChanged, this, &Form2::staffList_Click);
    toolkit::on(ui->addbtn, &QPushButton::clicked, this, &Form2::addbtn_Click);
    toolkit::on(ui->passwordbtn, &QPushButton::clicked, this, &Form2::passwordbtn_Click);
    toolkit::on(ui->rolebtn, &QPushButton::clicked, this, &Form2::rolebtn_Click);
    toolkit::on(ui->activebtn, &QPushButton::clicked, this, &Form2::activebtn_Click);
    // What a Desk account may not see is not there: the income and the staff.
    const std::optional<data::SignedIn> who = data::signedIn();
    if (who && who->role == data::Role::Desk) {
        ui->pages->removeTab(ui->pages->indexOf(ui->incomeTab));
        ui->pages->removeTab(ui->pages->indexOf(ui->staffTab));
    }
    // Each page follows its size from the start, not from its first showing only, so that a
    // picture of the window taken before it shows has every control in its place.
    for (int page = 0; page < ui->pages->count(); ++page)
        ui->pages->widget(page)->layout()->activate();
    toolkit::scrollWhenCramped(this);
    // The pages take the room the window has below the buttons.
    toolkit::wholePage(this)->installEventFilter(this);
}

Form2::~Form2() = default;

void Form2::Form_Activate()
{
    // The other pages read afresh when shown next.
    m_read.fill(false);
    read(ui->pages->currentIndex());
}

void Form2::Command1_Click()
{
    // The report stays open beside the main window.
    toolkit::show(QStringLiteral("MDIForm1"));
}

bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        const QWidget *page = toolkit::wholePage(this);
        const QRect at = ui->pages->geometry();
        ui->pages->resize(std::max(page->width() - at.x() - margin, ui->pages->minimumWidth()),
            std::max(page->height() - at.y() - margin, ui->pages->minimumHeight()));
    }
    return QWidget::eventFilter(watched, event);
}

void Form2::refreshbtn_Click()
{
    Form_Activate();
}

void Form2::printbtn_Click()
{
    toolkit::printDocument(this, *pageDocument(), pageTitle());
}

void Form2::pdfbtn_Click()
{
    toolkit::saveDocumentAsPdf(this, *pageDocument(), pageTitle());
}

void Form2::csvbtn_Click()
{
    const auto chosen = toolkit::askSaveFileName(this, QStringLiteral("CSV files (*.csv)"));
    if (!chosen || chosen->isEmpty())
        return;
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(".csv");
    writeDueCsv(path, dueFetch());
}

void Form2::dueDays_Change()
{
    readDue();
}

void Form2::pages_Click()
{
    const int page = ui->pages->currentIndex();
    if (!m_read.at(size_t(pageAt(page))))
        read(page);
}

Form2::Page Form2::pageAt(int index) const
{
    const QWidget *page = ui->pages->widget(index);
    return page == ui->dueTab    ? Due
        : page == ui->incomeTab  ? Income
        : page == ui->membersTab ? Members
                                 : Staff;
}

void Form2::dueList_DblClick()
{
    const QModelIndex index = ui->dueList->currentIndex();
    if (!index.isValid())
        return;
    const QString id = QString::number(m_due.line(index.row()).memberId);
    // As the "&Member" command opens it: in the main window, which comes forward; the report
    // stays open behind. Then the operator's own steps: the ID in its box, and Find.
    QWidget &member = toolkit::show(QStringLiteral("Form5"));
    auto *box = member.findChild<QLineEdit *>(QStringLiteral("Text1"));
    auto *find = member.findChild<QAbstractButton *>(QStringLiteral("findbtn"));
    if (!box || !find)
        throw Error(QStringLiteral("The member screen cannot find a member."));
    box->setText(id);
    find->click();
}

data::Reports &Form2::reports()
{
    // Opened when the pages are first read, not with the window: the program starts without
    // it, and a database out of reach is reported again at the next try.
    if (!m_reports)
        m_reports = std::make_unique<data::Reports>(data::databaseLocation());
    return *m_reports;
}

DueFetch Form2::dueFetch()
{
    data::Reports *reports = &this->reports();
    const int days = ui->dueDays->value();
    return [reports, days](const std::optional<data::DueLine> &after, int count) {
        return reports->dueLines(days, after, count);
    };
}

void Form2::read(int index)
{
    const Page page = pageAt(index);
    switch (page) {
    case Due:
        readDue();
        break;
    case Income:
        readIncome();
        break;
    case Members:
        readMembers();
        break;
    case Staff:
        readStaff();
        break;
    }
    m_read.at(size_t(page)) = true;
}

void Form2::readDue()
{
    // Emptied first: after a failure the page shows nothing rather than an old list.
    m_due.restart({});
    ui->dueCounts->clear();
    ui->dueCounts->setText(countsText(reports().dueCounts(ui->dueDays->value())));
    m_due.restart(dueFetch());
}

void Form2::readIncome()
{
    const data::Income income = reports().income(months);
    fill(ui->incomeTable, incomeTable(income));
    ui->incomeTotal->setText(incomeTotalText(income));
    ui->incomeUndated->setText(undatedText(income));
    drawIncome(ui->incomeChart->chart(), income);
}

void Form2::readMembers()
{
    const data::Members members = reports().members(months);
    ui->membersCount->setText(membersText(members));
    fill(ui->membersTable, membersTable(members));
    ui->membersUnknown->setText(firstSaveUnknownText(members));
}

QString Form2::pageTitle() const
{
    const int page = ui->pages->currentIndex();
    if (pageAt(page) == Due)
        return QStringLiteral("Fees due within %1 days").arg(ui->dueDays->value());
    return ui->pages->tabText(page).remove(QLatin1Char('&'));
}

std::unique_ptr<QTextDocument> Form2::pageDocument()
{
    // Read afresh, as the page would show it now; the fees-due list whole, not as far as it
    // has scrolled.
    switch (pageAt(ui->pages->currentIndex())) {
    case Due: {
        TextTable table {dueColumns(), {}};
        forEachDueLine(
            dueFetch(), [&table](const data::DueLine &line) { table.rows << dueTexts(line); });
        return reportDocument(
            pageTitle(), {countsText(reports().dueCounts(ui->dueDays->value()))}, table);
    }
    case Income: {
        const data::Income income = reports().income(months);
        return reportDocument(
            pageTitle(), {incomeTotalText(income), undatedText(income)}, incomeTable(income));
    }
    case Members: {
        const data::Members members = reports().members(months);
        return reportDocument(pageTitle(), {membersText(members), firstSaveUnknownText(members)},
            membersTable(members));
    }
    case Staff:
        readStaff();
        return reportDocument(pageTitle(), {}, staffTable(m_accounts));
    }
    return {};
}

void Form2::readStaff()
{
    m_accounts.clear();
    fill(ui->staffList, staffTable(m_accounts));
    m_accounts = data::Accounts(data::databaseLocation()).list();
    fill(ui->staffList, staffTable(m_accounts));
}

void Form2::staffList_Click()
{
    const int row = ui->staffList->currentRow();
    if (row < 0 || row >= m_accounts.size())
        return;
    ui->staffName->setText(m_accounts.at(row).name);
    ui->staffRole->setCurrentText(data::roleText(m_accounts.at(row).role));
}

data::Credentials Form2::acting() const
{
    const std::optional<data::SignedIn> who = data::signedIn();
    return {who ? who->name : QStringLiteral("Manager"), ui->ownPassword->text()};
}

const data::Account &Form2::chosenAccount() const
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

data::Role Form2::chosenRole() const
{
    return data::roleNamed(ui->staffRole->currentText());
}

void Form2::staffChanged(const QString &prompt)
{
    // Nothing typed as a password outlives the change; a refused one keeps every box.
    for (QLineEdit *box : {ui->staffPassword, ui->staffAgain, ui->ownPassword})
        box->clear();
    readStaff();
    toolkit::msgBox(prompt);
}

void Form2::addbtn_Click()
{
    const QString name = ui->staffName->text();
    data::checkNewPassword(ui->staffPassword->text(), ui->staffAgain->text());
    data::Accounts(data::databaseLocation())
        .add(acting(), name, chosenRole(), ui->staffPassword->text());
    staffChanged(QStringLiteral("The account \"%1\" is added.").arg(name));
}

void Form2::passwordbtn_Click()
{
    const QString name = chosenAccount().name;
    data::checkNewPassword(ui->staffPassword->text(), ui->staffAgain->text());
    data::Accounts(data::databaseLocation()).setPassword(acting(), name, ui->staffPassword->text());
    staffChanged(QStringLiteral("The password of \"%1\" is set.").arg(name));
}

void Form2::rolebtn_Click()
{
    const QString name = chosenAccount().name;
    const data::Role role = chosenRole();
    data::Accounts(data::databaseLocation()).setRole(acting(), name, role);
    staffChanged(QStringLiteral("\"%1\" is now a %2 account.").arg(name, data::roleText(role)));
}

void Form2::activebtn_Click()
{
    const data::Account account = chosenAccount();
    data::Accounts(data::databaseLocation()).setActive(acting(), account.name, !account.active);
    staffChanged(account.active ? QStringLiteral("\"%1\" is disabled.").arg(account.name)
                                : QStringLiteral("\"%1\" is enabled.").arg(account.name));
}

} // namespace torvane::shell
