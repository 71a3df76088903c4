#include "core/csv.h"

#include <algorithm>

namespace torvane {

namespace {
bool needsQuotes(char c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An optional sign, digits and at most one decimal point: what a spreadsheet reads as a number.
bool isPlainNumber(QByteArrayView text)
{
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text = text.sliced(1);
    return std::any_of(text.begin(), text.end(), isDigit)
        && std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || c == '.'; })
        && std::count(text.begin(), text.end(), '.') <= 1;
}

// A spreadsheet runs a cell that starts so as a formula (OWASP's CSV injection).
bool startsAsFormula(QByteArrayView text)
{
    static constexpr QByteArrayView starts("=+-@\t\r");
    return !text.empty() && starts.contains(text.front()) && !isPlainNumber(text);
}
} // namespace

void appendCsvField(std::string &out, QByteArrayView utf8)
{
    const bool formula = startsAsFormula(utf8);
    if (std::none_of(utf8.begin(), utf8.end(), needsQuotes)) {
        if (formula)
            out += '\'';
        out.append(utf8.data(), size_t(utf8.size()));
        return;
    }
    out += '"';
    if (formula)
        out += '\'';
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace torvane
