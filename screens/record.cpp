#include "screens/record.h"

#include "core/error.h"
#include "data/store.h"

namespace torvane::screens {

RecordEditor::RecordEditor(const data::TableLayout &table)
    : m_table(table)
{ }

RecordEditor::~RecordEditor() = default;

void RecordEditor::open()
{
    cursor();
}

data::TableCursor &RecordEditor::cursor()
{
    if (!m_cursor) {
        m_cursor = std::make_unique<data::TableCursor>(data::databaseLocation(), m_table);
        m_cursor->leaveRow();
    }
    return *m_cursor;
}

void RecordEditor::startNew()
{
    cursor().addNew();
}

void RecordEditor::save(const QList<FieldValue> &values)
{
    data::TableCursor &rows = cursor();
    const bool started = rows.eof();
    if (started)
        rows.addNew();
    try {
        for (const FieldValue &value : values)
            rows.setField(value.column, value.text);
        rows.update();
    } catch (...) {
        // A refused Save leaves the screen as it was: still without a row, so Delete says
        // there is nothing to delete rather than discarding a row the operator never started.
        if (started)
            rows.leaveRow();
        throw;
    }
}

bool RecordEditor::find(
    const QString &key, const std::function<void(const data::TableCursor &)> &show)
{
    data::TableCursor &rows = cursor();
    const bool found = rows.findLast(key);
    if (found)
        show(rows);
    return found;
}

void RecordEditor::remove()
{
    data::TableCursor &rows = cursor();
    if (rows.eof())
        throw Error(QStringLiteral("There is no record to delete. Find a record first."));
    rows.deleteCurrent();
}

} // namespace torvane::screens
