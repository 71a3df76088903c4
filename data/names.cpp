#include "data/names.h"

#include <algorithm>

namespace torvane::data {

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.category() == QChar::Mark_SpacingCombining;
}

} // namespace

QString foldedForSearch(const QString &typed)
{
    const QString decomposed = typed.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded += c;
    }
    return folded.toCaseFolded().simplified();
}

bool startsAWord(const QString &foldedName, const QString &folded)
{
    if (folded.isEmpty())
        return false;
    for (qsizetype at = foldedName.indexOf(folded); at >= 0;
         at = foldedName.indexOf(folded, at + 1)) {
        if (at == 0 || !isWordCharacter(foldedName.at(at - 1)))
            return true;
    }
    return false;
}

QString fullTextQuery(const QString &typed)
{
    const QString words = typed.simplified();
    const auto hasWord
        = [](QStringView text) { return std::any_of(text.begin(), text.end(), isWordCharacter); };
    if (!hasWord(words))
        return {};
    const auto phrase = [](QString text) {
        // Quoted, so no character of it is query syntax.
        return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\""))
            + QLatin1Char('"');
    };
    // The words before the last blank are whole words of the name: looking those up is quick,
    // where a short last word as a prefix may stand for thousands of words.
    const qsizetype lastBlank = words.lastIndexOf(QLatin1Char(' '));
    if (lastBlank > 0 && hasWord(QStringView(words).left(lastBlank)))
        return phrase(words.left(lastBlank));
    return phrase(words) + QLatin1Char('*');
}

} // namespace torvane::data
