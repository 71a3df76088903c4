/*
 * Scans a field's bytes for the four characters that force quotes and copies the field whole when
 * none is there; bytes of a multi-byte UTF-8 character never match one.
 */
#include "core/csv.h"

#include <algorithm>

namespace torvane {

namespace {
bool needsQuotes(char c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}
} // namespace

void appendCsvField(std::string &out, QByteArrayView utf8)
{
    if (std::none_of(utf8.begin(), utf8.end(), needsQuotes)) {
        out.append(utf8.data(), size_t(utf8.size()));
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace torvane
