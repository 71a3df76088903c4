#pragma once

#include "data/tables.h"
#include "screens/member.h"
#include "screens/trainer.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTest>

namespace torvane::testing {

// One record screen as the operator meets it: the window, its table, its buttons, and the
// control that shows each column, in column order.
struct RecordScreen
{
    QWidget *form;
    const data::TableLayout *table;
    QString addNew;
    QString save;
    QString remove;
    QString cancel;
    QStringList boxes;
};

inline const data::TableLayout &tableOf(const QString &screen)
{
    return screen == QStringLiteral("member") ? data::memberTable() : data::trainnerTable();
}

// Shows "member" (Form5) or "trainer" (Form4).
inline RecordScreen openScreen(const QString &name)
{
    if (name == QStringLiteral("member"))
        return {&toolkit::show<screens::Form5>(), &data::memberTable(), QStringLiteral("Command2"),
            QStringLiteral("Command1"), QStringLiteral("Command3"), QStringLiteral("Command4"),
            {QStringLiteral("Text1"), QStringLiteral("Text2"), QStringLiteral("Text3"),
                QStringLiteral("Text4"), QStringLiteral("Option1"), QStringLiteral("Text6")}};
    return {&toolkit::show<screens::Form4>(), &data::trainnerTable(), QStringLiteral("Command1"),
        QStringLiteral("Command2"), QStringLiteral("Command4"), QStringLiteral("Command5"),
        {QStringLiteral("Text1"), QStringLiteral("Text2"), QStringLiteral("Text3"),
            QStringLiteral("Text4"), QStringLiteral("Text5"), QStringLiteral("Text6")}};
}

// A _data() table with one row per screen.
inline void bothScreens()
{
    QTest::addColumn<QString>("screen");
    QTest::newRow("member") << QStringLiteral("member");
    QTest::newRow("trainer") << QStringLiteral("trainer");
}

inline QLineEdit *box(QWidget *form, const QString &name)
{
    return control<QLineEdit>(*form, name);
}

} // namespace torvane::testing
