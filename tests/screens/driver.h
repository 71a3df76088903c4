#pragma once

#include "data/tables.h"
#include "screens/equipment.h"
#include "screens/fees.h"
#include "screens/member.h"
#include "screens/trainer.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QList>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

namespace torvane::testing {

// The option buttons that choose a column's word: the first saves its word, anything else the
// other word.
struct Choice
{
    QString first;
    QString firstWord;
    QString other;
    QString otherWord;
};

// One record screen as the operator meets it: the window, its table, its buttons, the control
// that shows each column (the box's name, or empty for the column its option buttons choose),
// a row it saves, and the columns that hold text.
struct RecordScreen
{
    QWidget *form = nullptr;
    const data::TableLayout *table = nullptr;
    QString addNew; // empty where Save always starts a row of its own
    QString save;
    QString remove; // empty where there is no Delete
    QString cancel;
    bool canFind = false; // Find by the key box
    QStringList boxes;
    int choiceColumn = -1;
    Choice choice;
    QStringList valid; // as read back; the option column holds what Save writes with none chosen
    QList<int> textColumns;
};

inline const QStringList &recordScreenNames()
{
    static const QStringList names {QStringLiteral("member"), QStringLiteral("trainer"),
        QStringLiteral("fees"), QStringLiteral("equipment")};
    return names;
}

// "member" (Form5), "trainer" (Form4), "fees" or "equipment" (Form7), not yet shown.
inline RecordScreen describeScreen(const QString &name)
{
    if (name == QStringLiteral("member"))
        return {nullptr, &data::memberTable(), QStringLiteral("Command2"),
            QStringLiteral("Command1"), QStringLiteral("Command3"), QStringLiteral("Command4"),
            true,
            {QStringLiteral("Text1"), QStringLiteral("Text2"), QStringLiteral("Text3"),
                QStringLiteral("Text4"), QString(), QStringLiteral("Text6")},
            data::member::Gender,
            {QStringLiteral("Option1"), QStringLiteral("Male"), QStringLiteral("Option2"),
                QStringLiteral("Female")},
            {QStringLiteral("5"), QStringLiteral("Asha Rao"), QStringLiteral("12 Hill Road"),
                QStringLiteral("61.5"), QStringLiteral("Female"), QStringLiteral("34")},
            {data::member::Name, data::member::Address}};
    if (name == QStringLiteral("trainer"))
        return {nullptr, &data::trainerTable(), QStringLiteral("Command1"),
            QStringLiteral("Command2"), QStringLiteral("Command4"), QStringLiteral("Command5"),
            true,
            {QStringLiteral("Text1"), QStringLiteral("Text2"), QStringLiteral("Text3"),
                QStringLiteral("Text4"), QStringLiteral("Text5"), QStringLiteral("Text6")},
            -1, {},
            {QStringLiteral("3"), QStringLiteral("Ravi Kumar"), QStringLiteral("98450 12345"),
                QStringLiteral("ravi@example.org"), QStringLiteral("41"), QStringLiteral("82.5")},
            {data::trainer::Name, data::trainer::Phone, data::trainer::Email}};
    if (name == QStringLiteral("fees"))
        return {nullptr, &data::feesTable(), QStringLiteral("Command4"), QStringLiteral("Command1"),
            QString(), QStringLiteral("Command2"), false,
            {QStringLiteral("Text1"), QStringLiteral("Text2"), QStringLiteral("Text3"), QString()},
            data::fee::Period,
            {QStringLiteral("Option1"), QStringLiteral("Monthly"), QStringLiteral("Option2"),
                QStringLiteral("Yearly")},
            {QStringLiteral("5"), QStringLiteral("Asha Rao"), QStringLiteral("1500"),
                QStringLiteral("Yearly")},
            {data::fee::MemberName}};
    return {nullptr, &data::equipmentTable(), QString(), QStringLiteral("Command1"), QString(),
        QStringLiteral("Command2"), false,
        {QStringLiteral("Text1"), QString(), QStringLiteral("Text2"), QStringLiteral("Text3")},
        data::equipment::Type,
        {QStringLiteral("Option1"), QStringLiteral("Auto"), QStringLiteral("Option2"),
            QStringLiteral("Manual")},
        {QStringLiteral("Leg press"), QStringLiteral("Manual"), QStringLiteral("45000.75"),
            QStringLiteral("2024-03-15")},
        {data::equipment::Name}};
}

// Shows the screen called name and describes it.
inline RecordScreen openScreen(const QString &name)
{
    RecordScreen screen = describeScreen(name);
    if (name == QStringLiteral("member"))
        screen.form = &toolkit::show<screens::Form5>();
    else if (name == QStringLiteral("trainer"))
        screen.form = &toolkit::show<screens::Form4>();
    else if (name == QStringLiteral("fees"))
        screen.form = &toolkit::show<screens::fees>();
    else
        screen.form = &toolkit::show<screens::Form7>();
    return screen;
}

// A _data() table with one row per screen that finds and deletes: member and trainer.
inline void bothScreens()
{
    QTest::addColumn<QString>("screen");
    QTest::newRow("member") << QStringLiteral("member");
    QTest::newRow("trainer") << QStringLiteral("trainer");
}

inline const data::TableLayout &tableOf(const QString &screen)
{
    return *describeScreen(screen).table;
}

inline QLineEdit *box(QWidget *form, const QString &name)
{
    return control<QLineEdit>(*form, name);
}

inline QLineEdit *box(const RecordScreen &screen, int column)
{
    return box(screen.form, screen.boxes.at(column));
}

inline void click(const RecordScreen &screen, const QString &button)
{
    QTest::mouseClick(control<QAbstractButton>(*screen.form, button), Qt::LeftButton);
}

inline void startRow(const RecordScreen &screen)
{
    if (!screen.addNew.isEmpty())
        click(screen, screen.addNew);
}

// Puts a row into the screen's boxes, pasted rather than typed key by key (some values are tens
// of thousands of characters); the option column's word is picked with its button.
inline void enter(const RecordScreen &screen, const QStringList &row)
{
    for (int column = 0; column < row.size(); ++column) {
        if (column == screen.choiceColumn) {
            if (!row.at(column).isEmpty())
                click(screen,
                    row.at(column) == screen.choice.firstWord ? screen.choice.first
                                                              : screen.choice.other);
        } else {
            box(screen, column)->setText(row.at(column));
        }
    }
}

// What the screen shows, column by column; the option column as the word its selected button
// means, or empty when none is selected.
inline QStringList shown(const RecordScreen &screen)
{
    QStringList row;
    for (int column = 0; column < screen.boxes.size(); ++column) {
        if (column != screen.choiceColumn) {
            row << box(screen, column)->text();
            continue;
        }
        const auto checked = [&](const QString &name) {
            return control<QRadioButton>(*screen.form, name)->isChecked();
        };
        row << (checked(screen.choice.first)   ? screen.choice.firstWord
                : checked(screen.choice.other) ? screen.choice.otherWord
                                               : QString());
    }
    return row;
}

// Answers the chooser that a click opens, as the operator would: made before the click, it
// runs answer once the chooser is up; it stops watching when it goes.
class ChooserAnswer
{
public:
    explicit ChooserAnswer(std::function<void(QWidget *chooser)> answer)
    {
        QObject::connect(&m_watch, &QTimer::timeout, [this, answer] {
            QWidget *chooser = QApplication::activeModalWidget();
            if (!chooser || chooser->objectName() != QStringLiteral("Chooser")
                || !chooser->isVisible())
                return;
            m_watch.stop();
            answered = true;
            answer(chooser);
        });
        m_watch.start(0);
    }

    bool answered = false;

private:
    QTimer m_watch;
};

// Presses key in the chooser's list.
inline std::function<void(QWidget *)> pressInChooser(Qt::Key key)
{
    return [key](QWidget *chooser) {
        QTest::keyClick(chooser->findChild<QWidget *>(QStringLiteral("List")), key);
    };
}

// row with the option column left empty: what the boxes alone show.
inline QStringList boxesOnly(const RecordScreen &screen, QStringList row)
{
    if (screen.choiceColumn >= 0)
        row[screen.choiceColumn] = QString();
    return row;
}

} // namespace torvane::testing
