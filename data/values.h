#pragma once

#include "data/tables.h"

#include <QString>
#include <QVariant>

namespace torvane::data {

/// A box's text converted for a column: the value to store (null for no value), or, when the
/// column cannot take the text, why not.
struct Converted
{
    QVariant value;
    QString problem; ///< e.g. "is not a whole number."; empty when the text was taken
};

/// Converts text as typed into a box to the value column stores. An empty box is no value in a
/// typed column and the empty text in a text column; numbers are trimmed and read in plain
/// decimal notation, their point "." or the desk's decimal separator (QLocale()) and never a
/// group separator, money as whole hundredths, dates as ISO or in the desk's short format.
Converted toStored(const Column &column, const QString &text);

/// The text a stored value shows as in a box; a null is the empty text. Reading the text back
/// with toStored() gives the same value.
QString toText(const Column &column, const QVariant &value);

/// The start of text, as a refusal quotes a value too long to show in a message box.
QString excerpt(const QString &text);

} // namespace torvane::data
