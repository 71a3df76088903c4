#include "data/names.h"

#include <algorithm>

namespace torvane::data {

bool isWordCharacter(QChar c)
{
    // Spacing marks survive foldedForSearch(), so they count as part of the word they stand in.
    return c.isLetterOrNumber() || c.category() == QChar::Mark_SpacingCombining;
}

QString foldedForSearch(const QString &typed)
{
    // Splits é into e and a separate mark, which the loop then drops.
    const QString decomposed = typed.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded += c;
    }
    return folded.toCaseFolded().simplified();
}

QString droppedMarksClass()
{
    const auto escaped = [](char32_t c) {
        return c > 0xFFFF ? QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'))
                          : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    };
    QString ranges;
    const auto dropped = [](char32_t c) { return QChar::category(c) == QChar::Mark_NonSpacing; };
    for (char32_t c = 0; c <= QChar::LastValidCodePoint; ++c) {
        if (!dropped(c))
            continue;
        char32_t last = c;
        while (last < QChar::LastValidCodePoint && dropped(last + 1))
            ++last;
        ranges += last == c ? escaped(c) : escaped(c) + QLatin1Char('-') + escaped(last);
        // Moves on to the end of the range, so the loop resumes after it.
        c = last;
    }
    return ranges;
}

bool startsAWord(const QString &foldedName, const QString &folded)
{
    if (folded.isEmpty())
        return false;
    // Later places count too: ann in joann ann is first found at 2, inside a word, then at 6,
    // where one starts.
    for (qsizetype at = foldedName.indexOf(folded); at >= 0;
         at = foldedName.indexOf(folded, at + 1)) {
        if (at == 0 || !isWordCharacter(foldedName.at(at - 1)))
            return true;
    }
    return false;
}

QString fullTextQuery(const QString &typed)
{
    // Folded as the names are compared, composed again as the index keeps letters.
    QString words = foldedForSearch(typed).normalized(QString::NormalizationForm_C);
    if (std::none_of(words.cbegin(), words.cend(), isWordCharacter))
        return {};
    // The words typed in that order, the last one as the start of a word; quoted, so no
    // character of it is query syntax.
    return QLatin1Char('"') + words.replace(QLatin1Char('"'), QLatin1String("\"\""))
        + QLatin1String("\"*");
}

} // namespace torvane::data
