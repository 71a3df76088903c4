/*
 * Walks the text once from the left, through sign, whole digits, point and fraction, and copies
 * each accepted part into plain. The length counts characters of the original text, so it can
 * differ from plain's size when the locale's separator is longer than one character.
 */
#include "core/numbers.h"

namespace torvane {

namespace {

qsizetype digitsAt(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    return end - from;
}

// The length of the decimal point at from: "." or the locale's separator; 0 when neither.
qsizetype pointAt(QStringView text, qsizetype from, const QString &localPoint)
{
    const QStringView rest = text.mid(from);
    if (rest.startsWith(u'.'))
        return 1;
    return !localPoint.isEmpty() && rest.startsWith(localPoint) ? localPoint.size() : 0;
}

} // namespace

LeadingDecimal leadingDecimal(QStringView text, const QLocale &locale)
{
    qsizetype i = !text.isEmpty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    const qsizetype whole = digitsAt(text, i);
    QString plain = text.left(i + whole).toString();
    i += whole;
    const qsizetype point = pointAt(text, i, locale.decimalPoint());
    qsizetype fraction = 0;
    if (point > 0) {
        fraction = digitsAt(text, i + point);
        // Digits on one side are enough to keep the point: "5." takes two characters and ".5" is
        // read too. A lone "." is not taken and ends as no number below.
        if (whole + fraction > 0) {
            plain += u'.';
            plain += text.mid(i + point, fraction);
            i += point + fraction;
        }
    }
    if (whole + fraction == 0)
        return {};
    return {i, plain};
}

} // namespace torvane
