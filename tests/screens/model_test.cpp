/*
 * Plays random operator sessions on the member screen and on a small in-memory model side by side,
 * and fails at the first step where they differ. boxes() lists what may be typed and what the
 * column should then hold. The test loop picks an action, does it on the real screen, then does
 * the same to Model, whose methods touch no widget and no file. After that, mismatch() compares
 * the screen, the prompts so far and the rows read back from the file with the model.
 */
#include "data/cursor.h"
#include "screens/member.h"
#include "tests/screens/driver.h"
#include "tests/support/testsupport.h"

#include <QRadioButton>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace torvane;
using namespace torvane::testing;

namespace {

const QString recordSave = QStringLiteral("Record save");
const QString recordDeleted = QStringLiteral("Record Deleted");

// What the operator may type into one box, and what the column then holds (nullopt: the column
// cannot take it). Every stored form is itself typed too, so a found row can be saved again.
struct Typed
{
    QString text;
    std::optional<QString> stored;
};

struct Box
{
    // Index into the table's columns and into a stored row, not the place in boxes() that indexes
    // Model::texts.
    int column;
    QList<Typed> values;
    QString name() const { return describeScreen(QStringLiteral("member")).boxes.at(column); }
};

// Few IDs, so Finds hit and IDs repeat; a name with quotes, in case it reaches SQL as text.
const QList<Box> &boxes()
{
    // Order matters: Model::find() and findByName() take entry 0 as the ID and entry 1 as the
    // name, and save() reports the first refused column in this order. Adding or moving a value
    // also changes which session a given seed plays.
    static const QList<Box> all {
        {data::member::Id,
            {{QStringLiteral("1"), QStringLiteral("1")}, {QStringLiteral("2"), QStringLiteral("2")},
                {QStringLiteral("7"), QStringLiteral("7")},
                {QStringLiteral("07"), QStringLiteral("7")}, {QString(), QString()},
                {QStringLiteral("x9"), std::nullopt}}},
        {data::member::Name,
            {{QStringLiteral("Asha"), QStringLiteral("Asha")},
                {QStringLiteral("Ravi"), QStringLiteral("Ravi")}, {QString(), QString()},
                {QStringLiteral("O'Neil\"); DROP TABLE member; --"),
                    QStringLiteral("O'Neil\"); DROP TABLE member; --")}}},
        {data::member::Address,
            {{QStringLiteral("12 Hill Road"), QStringLiteral("12 Hill Road")},
                {QString(), QString()}}},
        {data::member::Weight,
            {{QStringLiteral("61.5"), QStringLiteral("61.5")},
                {QStringLiteral("70"), QStringLiteral("70")},
                {QStringLiteral("070.50"), QStringLiteral("70.5")},
                {QStringLiteral("70.5"), QStringLiteral("70.5")}, {QString(), QString()},
                {QStringLiteral("abc"), std::nullopt}}},
        {data::member::Age,
            {{QStringLiteral("34"), QStringLiteral("34")},
                {QStringLiteral(" 8"), QStringLiteral("8")},
                {QStringLiteral("8"), QStringLiteral("8")}, {QString(), QString()},
                {QStringLiteral("x"), std::nullopt}}},
    };
    return all;
}

// Looks up the exact text, so a box may hold nothing that is missing from its list. That covers
// what Find puts there: "070.50" is saved as "70.5", a later Find shows "70.5", and the next Save
// looks that up in turn.
std::optional<QString> storedForm(const Box &box, const QString &text)
{
    for (const Typed &typed : box.values) {
        if (typed.text == text)
            return typed.stored;
    }
    qFatal("%s: \"%s\" is not in the test's alphabet", qPrintable(box.name()), qPrintable(text));
}

enum class Gender { None, Male, Female };

// The member screen as the operator should see it, and the table as the file should hold it.
struct Model
{
    QList<QStringList> rows; // in table order, each row's six columns as text
    // Whenever this is 0 or more, newRow is false: addNew() sets it to -1, and save() and both
    // kinds of find clear newRow when they set a row.
    int current = -1; // the row the screen edits, by index into rows
    bool newRow = false; // a row started by AddNew, not yet saved
    QStringList texts = QStringList(boxes().size()); // in the order of boxes()
    Gender gender = Gender::None;
    bool visible = true;
    QStringList prompts;
    QString refusedColumn; // the column the last prompt must name, when a Save was refused

    void addNew()
    {
        texts.fill(QString());
        gender = Gender::None;
        newRow = true;
        current = -1;
    }

    void save()
    {
        QStringList row(6);
        // Builds the whole row apart before rows is touched, so a refusal at the last box leaves
        // no half-written row. The first refusal ends the loop: with "abc" in Weight and "x" in
        // Age, the prompt must name the weight column.
        for (qsizetype i = 0; i < boxes().size(); ++i) {
            const std::optional<QString> stored = storedForm(boxes()[i], texts[i]);
            if (!stored) {
                // Refused: a message naming the column, nothing written, the same row edited.
                refusedColumn = data::memberTable().columns[boxes()[i].column].name;
                prompts << QString();
                return;
            }
            row[boxes()[i].column] = *stored;
        }
        // With no button chosen the row is stored as Female, and a later Find then shows that
        // button pressed.
        row[data::member::Gender]
            = gender == Gender::Male ? QStringLiteral("Male") : QStringLiteral("Female");
        // Without a current row Save appends, even when AddNew was not pressed or the ID is
        // already in the table. The appended row becomes current, so a second Save overwrites it
        // instead of adding a copy.
        if (current < 0) {
            rows << row;
            current = int(rows.size() - 1);
        } else {
            rows[current] = row;
        }
        newRow = false;
        prompts << recordSave;
    }

    // choose: the operator picks the first row a chooser offers, rather than pressing Escape.
    void find(bool choose)
    {
        const QString &key = texts[0];
        if (key.isEmpty()) {
            findByName(choose);
            return;
        }
        // Forgotten before the search, so an ID that matches nothing leaves no row current and
        // adds no prompt. The boxes keep their text, and a Save after that appends a row.
        current = -1;
        newRow = false;
        // No break on a match, so the last row with the ID wins: with IDs 1, 2, 1 the key "1"
        // gives index 2. The typed text is compared as it stands, so "07" finds nothing although
        // it is stored as "7".
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!key.isEmpty() && rows[i][data::member::Id] == key)
                current = int(i);
        }
        if (current < 0)
            return;
        // The ID box already holds the key that matched, so filling starts at the name.
        show(1);
    }

    void show(qsizetype fromBox)
    {
        for (qsizetype i = fromBox; i < boxes().size(); ++i)
            texts[i] = rows[current][boxes()[i].column];
        gender = rows[current][data::member::Gender] == QStringLiteral("Male") ? Gender::Male
                                                                               : Gender::Female;
    }

    // The names here are plain: case and the start of a word are all that matter.
    void findByName(bool choose)
    {
        const QString typed = texts[1].simplified().toLower();
        QList<int> found;
        for (int i = 0; i < rows.size(); ++i) {
            const QString name = rows[i][data::member::Name].toLower();
            // Tries the places where the typed text occurs until one begins a word. For "an" in
            // "dan anand" the hit at 1 follows a letter and is passed over; the hit at 4 follows a
            // space and counts. An empty text is ruled out because indexOf() would find it at 0 in
            // any name.
            for (qsizetype at = name.indexOf(typed); !typed.isEmpty() && at >= 0;
                 at = name.indexOf(typed, at + 1)) {
                if (at == 0 || !name.at(at - 1).isLetterOrNumber()) {
                    found << i;
                    break;
                }
            }
        }
        // Unlike a missed ID, a missed name keeps the current row or the unsaved new one.
        if (found.isEmpty()) {
            prompts << QString(); // no such name, or none typed
            return;
        }
        // Stable, so rows with equal names stay in table order and the first of them is chosen,
        // whereas the search by ID takes the last.
        std::stable_sort(found.begin(), found.end(), [this](int a, int b) {
            return rows[a][data::member::Name].toLower() < rows[b][data::member::Name].toLower();
        });
        // One match is taken without a chooser, so choose has no effect on it. Escape leaves the
        // row, newRow and the boxes alone.
        if (found.size() > 1 && !choose)
            return;
        current = found.first();
        newRow = false;
        show(0);
    }

    void remove()
    {
        // The boxes and the gender are left as they were in all three cases, so a Save right after
        // a Delete appends what they still hold.
        if (current >= 0) {
            rows.removeAt(current);
            current = -1;
            prompts << recordDeleted;
        } else if (newRow) {
            newRow = false;
            prompts << recordDeleted;
        } else {
            prompts << QString(); // says there is nothing to delete
        }
    }
};

QList<QStringList> rowsInFile(const Desk &desk)
{
    data::TableCursor rows(desk.databasePath(), data::memberTable());
    QList<QStringList> all;
    for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
        QStringList row;
        for (int column = 0; column < 6; ++column)
            row << rows.field(column);
        all << row;
    }
    return all;
}

QString describe(const QList<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &row : rows)
        lines << QStringLiteral("  [") + row.join(QStringLiteral(" | ")) + QStringLiteral("]");
    return lines.join(u'\n');
}

// Compares the screen, the prompts and the file with the model; an empty result when they agree.
QString mismatch(QWidget *form, const Desk &desk, const Model &model)
{
    // A hidden screen is still compared below, so Cancel must leave the boxes, the gender buttons
    // and the table alone, and so must showing the screen again.
    if (form->isVisible() != model.visible)
        return QStringLiteral("the screen is %1")
            .arg(form->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
    for (qsizetype i = 0; i < boxes().size(); ++i) {
        const QString text = box(form, boxes()[i].name())->text();
        if (text != model.texts[i])
            return QStringLiteral("%1 shows \"%2\", expected \"%3\"")
                .arg(boxes()[i].name(), text, model.texts[i]);
    }
    const bool male = control<QRadioButton>(*form, QStringLiteral("Option1"))->isChecked();
    const bool female = control<QRadioButton>(*form, QStringLiteral("Option2"))->isChecked();
    if (male != (model.gender == Gender::Male) || female != (model.gender == Gender::Female))
        return QStringLiteral("the gender buttons show male %1, female %2").arg(male).arg(female);

    if (desk.prompts.size() != model.prompts.size())
        return QStringLiteral("prompts: \"%1\"").arg(desk.prompts.join(QStringLiteral("\", \"")));
    for (qsizetype i = 0; i < desk.prompts.size(); ++i) {
        const QString &prompt = desk.prompts[i];
        const QString &expected = model.prompts[i];
        // An empty expectation is an error message: anything but the two success messages.
        const bool ok = expected.isEmpty()
            ? !prompt.isEmpty() && prompt != recordSave && prompt != recordDeleted
            : prompt == expected;
        if (!ok)
            return QStringLiteral("prompt %1 is \"%2\"").arg(i).arg(prompt);
    }
    if (!model.refusedColumn.isEmpty() && !desk.prompts.constLast().contains(model.refusedColumn))
        return QStringLiteral("the refusal \"%1\" does not name %2")
            .arg(desk.prompts.constLast(), model.refusedColumn);

    const QList<QStringList> rows = rowsInFile(desk);
    if (rows != model.rows)
        return QStringLiteral("the table holds\n%1\nexpected\n%2")
            .arg(describe(rows), describe(model.rows));
    return {};
}

} // namespace

// Random operator sessions on the member screen, checked step by step against a plain model.
// A failure names the seed and the steps that led to it; TORVANE_MODEL_SEED replays one seed.
class MemberModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void randomSessionsMatchTheModel_data()
    {
        QTest::addColumn<quint32>("seed");
        bool given = false;
        // given is false when the variable is unset or is not a number, and the fixed seeds are
        // then used.
        const quint32 seed = qEnvironmentVariableIntValue("TORVANE_MODEL_SEED", &given);
        const QList<quint32> seeds
            = given ? QList<quint32> {seed} : QList<quint32> {1, 2, 3, 20240305, 4242};
        for (const quint32 s : seeds)
            QTest::addRow("seed %u", s) << s;
    }

    void randomSessionsMatchTheModel()
    {
        QFETCH(quint32, seed);
        constexpr int steps = 400;
        qInfo("member model: seed %u, %d steps", seed, steps);
        // The random choices all come from this one generator, so an added or reordered draw
        // changes the steps that follow.
        QRandomGenerator random(seed);
        Desk desk;
        QWidget *form = &toolkit::show<screens::Form5>();
        Model model;
        QStringList trail;

        for (int step = 0; step < steps; ++step) {
            model.refusedColumn.clear();
            QString action;
            // Out of 100: 45 typing, 7 gender, 10 AddNew, 15 Save, 12 Find, 8 Delete and 3 Cancel.
            // While the screen is hidden the roll is drawn but not used, since showing it again is
            // the one thing to do.
            const int roll = int(random.bounded(100u));
            if (!model.visible) {
                action = QStringLiteral("show");
                form = &toolkit::show<screens::Form5>();
                model.visible = true;
            } else if (roll < 45) {
                const int which = int(random.bounded(quint32(boxes().size())));
                const Box &target = boxes()[which];
                const QString text
                    = target.values[random.bounded(quint32(target.values.size()))].text;
                action = QStringLiteral("type \"%1\" in %2").arg(text, target.name());
                box(form, target.name())->setText(text);
                model.texts[which] = text;
            } else if (roll < 52) {
                const bool male = random.bounded(2u) == 0;
                action = male ? QStringLiteral("Male") : QStringLiteral("Female");
                click(*form, male ? QStringLiteral("Option1") : QStringLiteral("Option2"));
                model.gender = male ? Gender::Male : Gender::Female;
            } else if (roll < 62) {
                action = QStringLiteral("AddNew");
                click(*form, QStringLiteral("Command2"));
                model.addNew();
            } else if (roll < 77) {
                action = QStringLiteral("Save");
                click(*form, QStringLiteral("Command1"));
                model.save();
            } else if (roll < 89) {
                const bool choose = random.bounded(2u) == 0;
                action = choose ? QStringLiteral("Find") : QStringLiteral("Find, Escape");
                // Made before the click, which may open the chooser. When an ID is typed, the
                // model ignores choose.
                const ChooserAnswer answer(
                    pressInChooser(choose ? Qt::Key_Return : Qt::Key_Escape));
                click(*form, QStringLiteral("findbtn"));
                model.find(choose);
            } else if (roll < 97) {
                action = QStringLiteral("Delete");
                click(*form, QStringLiteral("Command3"));
                model.remove();
            } else {
                action = QStringLiteral("Cancel");
                click(*form, QStringLiteral("Command4"));
                model.visible = false;
            }
            trail << QStringLiteral("%1: %2").arg(step).arg(action);
            if (trail.size() > 12)
                trail.removeFirst();

            const QString wrong = mismatch(form, desk, model);
            // QVERIFY2 returns from the test, so the session ends at the first difference.
            QVERIFY2(wrong.isEmpty(),
                qPrintable(QStringLiteral("seed %1, after step %2 (%3): %4\nlast steps:\n  %5")
                               .arg(seed)
                               .arg(step)
                               .arg(action, wrong, trail.join(QStringLiteral("\n  ")))));
        }
    }
};

TORVANE_TEST(MemberModelTest);

#include "model_test.moc"
