#pragma once

#include "data/reports.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <optional>

namespace torvane::shell {

// Reads up to count lines of the fees-due list after the line after (from the first when none).
using DueFetch
    = std::function<QList<data::DueLine>(const std::optional<data::DueLine> &after, int count)>;

// The fees-due list's column captions, and one line's texts under them as the screen, the
// printout and the CSV file show them.
QStringList dueColumns();
QStringList dueTexts(const data::DueLine &line);

// Every line of the list, read a batch at a time, handed to take one by one.
void forEachDueLine(const DueFetch &fetch, const std::function<void(const data::DueLine &)> &take);

// The fees-due list as a view shows it: lines are read as the view scrolls to them, a batch at
// a time, so a club of any size holds only the lines seen so far.
class DueListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int batch = 200;

    explicit DueListModel(QObject *parent = nullptr);

    // Starts the list afresh from fetch, reading its first batch (its failure thrown); an empty
    // fetch empties it.
    void restart(DueFetch fetch);

    const data::DueLine &line(int row) const { return m_lines.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    void readBatch();

    DueFetch m_fetch;
    QList<data::DueLine> m_lines;
    bool m_more = false;
};

} // namespace torvane::shell
