#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace torvane::toolkit {

/// Shows a modal message box: the prompt, an OK button, no icon, titled "Torvane".
/// Returns when it is dismissed.
void msgBox(const QString &prompt);

/// Asks a yes/no question in a modal box titled "Torvane"; true for Yes.
bool askYesNo(const QString &question);

/// Asks for a file to save to; nullopt when the operator cancels.
std::optional<QString> askSaveFileName(QWidget *parent, const QString &filter);

/// Replaces the modal boxes: tests record the prompts and answer the questions.
/// Passing empty functions restores the real boxes.
struct PromptSink
{
    std::function<void(const QString &)> message;
    std::function<bool(const QString &)> question;
    std::function<std::optional<QString>(const QString &filter)> saveFileName;
};
void setPromptSink(PromptSink sink);

} // namespace torvane::toolkit
