#include "screens/record.h"

#include "core/error.h"
#include "data/store.h"
#include "toolkit/widgets.h"

#include <QLineEdit>
#include <QRadioButton>

namespace torvane::screens {

// A box (first only) or a pair of option buttons with their words.
struct RecordEditor::Mapping
{
    int column;
    QLineEdit *box = nullptr;
    QRadioButton *first = nullptr;
    QString firstWord;
    QRadioButton *second = nullptr;
    QString otherWord;

    QString value() const
    {
        if (box)
            return box->text();
        return first->isChecked() ? firstWord : otherWord;
    }

    void show(const QString &stored) const
    {
        if (box)
            box->setText(stored);
        else if (stored == firstWord)
            first->setChecked(true);
        else
            second->setChecked(true);
    }

    void clear() const
    {
        if (box) {
            box->clear();
            return;
        }
        toolkit::unselect(first);
        toolkit::unselect(second);
    }
};

RecordEditor::RecordEditor(const data::TableLayout &table)
    : m_table(table)
{ }

RecordEditor::~RecordEditor() = default;

void RecordEditor::addMapping(QLineEdit *box, int column)
{
    m_mappings.append({column, box, nullptr, {}, nullptr, {}});
}

void RecordEditor::addChoice(int column, QRadioButton *first, const QString &firstWord,
    QRadioButton *second, const QString &otherWord)
{
    m_mappings.append({column, nullptr, first, firstWord, second, otherWord});
}

void RecordEditor::open()
{
    cursor();
}

data::TableCursor &RecordEditor::cursor()
{
    if (!m_cursor) {
        m_cursor = std::make_unique<data::TableCursor>(data::databasePath(), m_table);
        m_cursor->leaveRow();
    }
    return *m_cursor;
}

void RecordEditor::addNew()
{
    for (const Mapping &mapping : m_mappings)
        mapping.clear();
    cursor().addNew();
}

void RecordEditor::save()
{
    data::TableCursor &rows = cursor();
    const bool started = rows.eof();
    if (started)
        rows.addNew();
    try {
        for (const Mapping &mapping : m_mappings)
            rows.setField(mapping.column, mapping.value());
        rows.update();
    } catch (...) {
        // A refused Save leaves the screen as it was: still without a row, so Delete says
        // there is nothing to delete rather than discarding a row the operator never started.
        if (started)
            rows.leaveRow();
        throw;
    }
}

void RecordEditor::saveAsNew()
{
    cursor().addNew();
    save();
}

bool RecordEditor::find()
{
    data::TableCursor &rows = cursor();
    const auto key = std::find_if(m_mappings.cbegin(), m_mappings.cend(),
        [](const Mapping &mapping) { return mapping.column == data::keyColumn; });
    Q_ASSERT(key != m_mappings.cend() && key->box);
    const bool found = rows.findLast(key->box->text());
    if (found)
        show(rows);
    return found;
}

void RecordEditor::show(const data::TableCursor &row) const
{
    for (const Mapping &mapping : m_mappings) {
        if (mapping.column != data::keyColumn)
            mapping.show(row.field(mapping.column));
    }
}

void RecordEditor::remove()
{
    data::TableCursor &rows = cursor();
    if (rows.eof())
        throw Error(QStringLiteral("There is no record to delete. Find a record first."));
    rows.deleteCurrent();
}

} // namespace torvane::screens
