/*
 * Turns fees-due records into rows of seven texts and feeds them to a table view in batches.
 * dueTexts() must keep the order of dueColumns(), since both are looked up by the same column
 * number. forEachDueLine() and the model page alike: each passes the last line it got back to the
 * fetch function and takes a batch shorter than it asked for as the end. In the model, readBatch()
 * appends lines, called first by restart() and then by fetchMore() as the view scrolls.
 */
#include "shell/duelist.h"

#include "toolkit/handlers.h"

#include <utility>

namespace torvane::shell {

namespace {

QString dateText(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

} // namespace

QStringList dueColumns()
{
    return {QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Last payment"),
        QStringLiteral("Amount"), QStringLiteral("Period"), QStringLiteral("Paid until"),
        QStringLiteral("Days overdue")};
}

QStringList dueTexts(const data::DueLine &line)
{
    const bool paid = line.standing != data::Standing::NeverPaid;
    QString name = line.name;
    // An empty name gives the mark alone; Ann gives "Ann (not on the member list)". Both arguments
    // go in at once, so a "%2" inside a name stays as it is.
    if (!line.onMemberList) {
        const QString mark = QStringLiteral("not on the member list");
        name = name.isEmpty() ? mark : QStringLiteral("%1 (%2)").arg(name, mark);
    }
    const QString unknown = QStringLiteral("date unknown");
    // A member who never paid gets a blank last payment and "never paid"; for one who did pay, a
    // missing date reads "date unknown".
    return {QString::number(line.memberId), name,
        line.lastPaidOn ? dateText(*line.lastPaidOn)
            : paid      ? unknown
                        : QString(),
        line.lastAmount ? line.lastAmount->toString(Money::Places::Two) : QString(),
        line.lastPeriod,
        line.paidUntil ? dateText(*line.paidUntil)
            : paid     ? unknown
                       : QStringLiteral("never paid"),
        // Negative: the days the cover has left.
        line.paidUntil ? QString::number(line.daysOverdue) : QString()};
}

void forEachDueLine(const DueFetch &fetch, const std::function<void(const data::DueLine &)> &take)
{
    std::optional<data::DueLine> after;
    for (;;) {
        const QList<data::DueLine> lines = fetch(after, 1000);
        for (const data::DueLine &line : lines)
            take(line);
        // With exactly 2000 lines, a third and empty read is what ends the loop.
        if (lines.size() < 1000)
            return;
        after = lines.back();
    }
}

DueListModel::DueListModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

void DueListModel::restart(DueFetch fetch)
{
    beginResetModel();
    m_fetch = std::move(fetch);
    m_lines.clear();
    m_lines.squeeze();
    // An empty fetch leaves this false, so readBatch() does not call an empty function, which
    // would throw.
    m_more = bool(m_fetch);
    endResetModel();
    if (m_more)
        readBatch();
}

int DueListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

int DueListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(dueColumns().size());
}

QVariant DueListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    if (role == Qt::DisplayRole)
        return dueTexts(m_lines.at(index.row())).value(index.column());
    // Name and Period, columns 1 and 4, keep the view's default alignment.
    if (role == Qt::TextAlignmentRole && index.column() != 1 && index.column() != 4)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant DueListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return dueColumns().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool DueListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_more;
}

void DueListModel::fetchMore(const QModelIndex &parent)
{
    // The view asks for more as it scrolls, outside any handler: a failure is told here.
    if (canFetchMore(parent))
        toolkit::runHandler([this] { readBatch(); });
}

void DueListModel::readBatch()
{
    // After a failure the list stops growing instead of asking again and again.
    m_more = false;
    const std::optional<data::DueLine> after
        = m_lines.isEmpty() ? std::nullopt : std::optional(m_lines.back());
    const QList<data::DueLine> lines = m_fetch(after, batch);
    if (!lines.isEmpty()) {
        // The last row is inclusive: with 200 lines held and 200 read, rows 200 to 399 are
        // announced.
        beginInsertRows({}, int(m_lines.size()), int(m_lines.size() + lines.size() - 1));
        m_lines.append(lines);
        endInsertRows();
    }
    m_more = lines.size() == batch;
}

} // namespace torvane::shell
