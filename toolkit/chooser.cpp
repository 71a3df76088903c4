/*
 * Fills a dialog with one tree item per row, runs it modally and turns the item left current into
 * an index. The dialog lives on the stack, so its widgets and items go when the function returns.
 */
#include "toolkit/chooser.h"

#include "ui_chooser.h"

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

namespace torvane::toolkit {

std::optional<qsizetype> chooseRow(QWidget *parent, const QString &title,
    const QStringList &headers, const QList<QStringList> &rows, const QString &note)
{
    QDialog dialog(parent);
    Ui::Chooser ui;
    ui.setupUi(&dialog);
    dialog.setObjectName(QStringLiteral("Chooser"));
    dialog.setWindowTitle(title);
    ui.List->setHeaderLabels(headers);
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const QStringList &row : rows)
        items << new QTreeWidgetItem(row);
    // The items have no parent until here; from now on the tree owns and deletes them.
    ui.List->addTopLevelItems(items);
    for (int column = 0; column < headers.size(); ++column)
        ui.List->resizeColumnToContents(column);
    if (!items.isEmpty())
        ui.List->setCurrentItem(items.first());
    ui.Note->setText(note);
    ui.Note->setVisible(!note.isEmpty());
    ui.Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QObject::connect(ui.Buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(ui.Buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(ui.List, &QTreeWidget::itemActivated, &dialog, &QDialog::accept);
    ui.List->setFocus();

    // With no rows nothing is current, so even OK gives nullopt, just as cancelling does.
    if (dialog.exec() != QDialog::Accepted || !ui.List->currentItem())
        return std::nullopt;
    return ui.List->indexOfTopLevelItem(ui.List->currentItem());
}

} // namespace torvane::toolkit
