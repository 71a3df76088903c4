/*
 * Asks the operator through modal boxes and the file-save dialog, unless a function in the shared
 * sink answers instead. Each prompt tests its own function, so a partly filled sink replaces some
 * prompts and leaves the others real.
 */
#include "toolkit/prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <utility>

namespace torvane::toolkit {

namespace {

PromptSink &sink()
{
    static PromptSink s;
    return s;
}

// A modal box over the active window; prompts are plain text, never markup.
int ask(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, QStringLiteral("Torvane"), text, buttons, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

} // namespace

void msgBox(const QString &prompt)
{
    if (sink().message) {
        sink().message(prompt);
        return;
    }
    ask(QMessageBox::NoIcon, prompt, QMessageBox::Ok, QMessageBox::Ok);
}

bool askYesNo(const QString &question)
{
    if (sink().question)
        return sink().question(question);
    // Enter answers Yes, the default button; Escape or closing the box counts as No.
    return ask(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes)
        == QMessageBox::Yes;
}

std::optional<QString> askSaveFileName(QWidget *parent, const QString &filter)
{
    // The sink's answer is passed on as it is, so an empty name can come back here, whereas the
    // dialog's empty name becomes nullopt.
    if (sink().saveFileName)
        return sink().saveFileName(filter);
    const QString name = QFileDialog::getSaveFileName(parent, {}, {}, filter);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void setPromptSink(PromptSink s)
{
    sink() = std::move(s);
}

} // namespace torvane::toolkit
