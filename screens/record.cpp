/*
 * Moves values between a screen's controls and the current row of one TableCursor, following the
 * list of mappings. Controls are mapped first; the cursor is then created on first use and kept.
 * Saving reads each control into the row before storing it, while finding positions the cursor and
 * then fills the controls. The cursor's eof() stands for "no current row", which decides whether
 * save() starts a row and whether remove() refuses.
 */
#include "screens/record.h"

#include "core/error.h"
#include "data/store.h"
#include "toolkit/chooser.h"
#include "toolkit/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>

namespace torvane::screens {

namespace {
// A chooser longer than this is no help; the operator types more of the name instead.
constexpr int longestChoice = 200;
} // namespace

// A box (first only) or a pair of option buttons with their words.
struct RecordEditor::Mapping
{
    int column;
    // Set for a box and null for an option pair, so each method tests it before touching the
    // buttons.
    QLineEdit *box = nullptr;
    QRadioButton *first = nullptr;
    QString firstWord;
    QRadioButton *second = nullptr;
    QString otherWord;
    QString caption; // names the field in messages: the label beside the box, else the column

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
        // A checked radio button in an exclusive group ignores setChecked(false), hence the
        // helper. With both off, value() gives otherWord.
        toolkit::unselect(first);
        toolkit::unselect(second);
    }
};

RecordEditor::RecordEditor(const data::TableLayout &table)
    : m_table(table)
{ }

// Defined here, where Mapping is complete, as destroying the list requires.
RecordEditor::~RecordEditor() = default;

void RecordEditor::addMapping(QLineEdit *box, int column)
{
    // The caption is looked up once, so the label and its buddy must be set before mapping.
    m_mappings.append({column, box, nullptr, {}, nullptr, {}, captionOf(box, column)});
}

void RecordEditor::addChoice(int column, QRadioButton *first, const QString &firstWord,
    QRadioButton *second, const QString &otherWord)
{
    m_mappings.append(
        {column, nullptr, first, firstWord, second, otherWord, m_table.columns.at(column).name});
}

void RecordEditor::open()
{
    cursor();
}

data::TableCursor &RecordEditor::cursor()
{
    // If the constructor throws, m_cursor stays null and the next call tries again.
    if (!m_cursor) {
        m_cursor = std::make_unique<data::TableCursor>(
            data::databaseLocation(), m_table, data::TableCursor::Start::Nowhere);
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
    // Noted before addNew() changes the state, so the catch block knows whether the row was
    // started here.
    const bool started = rows.eof();
    if (started)
        rows.addNew();
    try {
        // A refused field leaves the loop before update(), so no half-filled row is stored.
        for (const Mapping &mapping : m_mappings)
            rows.setField(mapping.column, mapping.value(), mapping.caption);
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
    // save() then finds a current row and does not start a second one.
    cursor().addNew();
    save();
}

void RecordEditor::addNameSearch(QLineEdit *nameBox, int secondColumn, const QString &who)
{
    m_nameBox = nameBox;
    m_secondColumn = secondColumn;
    m_who = who;
}

// The caption beside the column's box: the name the operator knows the field by, which need
// not be the column's ("Trainer ID" for the column "Trainner ID").
QString RecordEditor::captionOf(const QLineEdit *box, int column) const
{
    // The box must have a parent; its labels are searched at any depth.
    for (const QLabel *label : box->parentWidget()->findChildren<QLabel *>()) {
        if (label->buddy() == box)
            return label->text().trimmed();
    }
    return m_table.columns.at(column).name;
}

QString RecordEditor::caption(int column) const
{
    for (const Mapping &mapping : m_mappings) {
        if (mapping.column == column)
            return mapping.caption;
    }
    return m_table.columns.at(column).name;
}

const RecordEditor::Mapping &RecordEditor::keyMapping() const
{
    const auto key = std::find_if(m_mappings.cbegin(), m_mappings.cend(),
        [](const Mapping &mapping) { return mapping.column == data::keyColumn; });
    // find() relies on the key column being mapped to a box, not to an option pair.
    Q_ASSERT(key != m_mappings.cend() && key->box);
    return *key;
}

void RecordEditor::find(QWidget *screen)
{
    const QString key = keyMapping().box->text();
    // The key is not trimmed: a single space counts as a key and is looked up, while a name of
    // only spaces is refused below.
    if (!m_nameBox || !key.isEmpty()) {
        data::TableCursor &rows = cursor();
        // Without a match the controls keep their contents, though no row is current any more.
        if (rows.findLast(key))
            show(rows, false);
        return;
    }
    const QString name = m_nameBox->text();
    if (name.trimmed().isEmpty())
        throw Error(
            QStringLiteral("Type a %1 ID, or the start of a name, then press Find.").arg(m_who));
    findByName(screen, name);
}

void RecordEditor::findByName(QWidget *screen, const QString &typed)
{
    data::TableCursor &rows = cursor();
    const data::NameMatches matches = rows.findByName(typed, m_secondColumn, longestChoice);
    if (matches.rows.isEmpty())
        throw Error(QStringLiteral("No %1's name starts with \"%2\".").arg(m_who, typed.trimmed()));
    // A single match is taken at once, without a chooser.
    qsizetype chosen = 0;
    if (matches.rows.size() > 1) {
        // The lines keep the order of matches.rows, so the index picked in the chooser also
        // selects the match.
        QList<QStringList> lines;
        lines.reserve(matches.rows.size());
        for (const data::NameMatch &match : matches.rows)
            lines.append({match.key, match.name, match.second});
        const QString note = matches.more == 0
            ? QString()
            : QStringLiteral("%1 more matched. Type more of the name to see them.")
                  .arg(QLocale().toString(matches.more));
        const std::optional<qsizetype> picked
            = toolkit::chooseRow(screen, QStringLiteral("Find a %1").arg(m_who),
                {caption(data::keyColumn), caption(m_table.nameColumn), caption(m_secondColumn)},
                lines, note);
        // Cancelling returns before moveTo(), so the row that was current stays so.
        if (!picked)
            return;
        chosen = *picked;
    }
    // The row may have gone since the search; checking before show() leaves the controls as they
    // were.
    if (!rows.moveTo(matches.rows.at(chosen).row))
        throw Error(QStringLiteral("This record no longer exists: it was deleted on another "
                                   "screen."));
    // The key box was empty for a name search, so the key is filled in too.
    show(rows, true);
}

void RecordEditor::show(const data::TableCursor &row, bool withKey) const
{
    for (const Mapping &mapping : m_mappings) {
        if (withKey || mapping.column != data::keyColumn)
            mapping.show(row.field(mapping.column));
    }
}

void RecordEditor::remove()
{
    data::TableCursor &rows = cursor();
    if (rows.eof())
        throw Error(QStringLiteral("There is no record to delete. Find a record first."));
    // The controls are not cleared here; only the row goes.
    rows.deleteCurrent();
}

} // namespace torvane::screens
