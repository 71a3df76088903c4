// Which characters a file's index of names folds otherwise than a search does. The index is
// SQLite's full-text table with its unicode61 tokenizer, which drops the marks of Latin letters
// but splits a word at any other mark (an Arabic vowel mark, a Hebrew point, a Devanagari nukta
// or vowel sign) and keeps letters a search folds to others (a Greek letter with its accent, a
// full-width letter); a name holding one is found only beside the index.

#include "core/error.h"
#include "data/engine/sqlite/handle.h"
#include "data/engine/sqlite/sqlite.h"
#include "data/names.h"

#include <QByteArrayView>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace torvane::data {

namespace {

// Calls each with the offset of every token the index's tokenizer makes of text, in order, and
// the token as the index keeps it.
void tokenize(
    sqlite3 *db, const QByteArray &text, const std::function<void(int, QByteArrayView)> &each)
{
    fts5_api *api = nullptr;
    const SqliteStatement select = prepareSqlite(db, "SELECT fts5(?1)");
    if (!select)
        throw Error(QStringLiteral("The index of names cannot be read."));
    sqlite3_bind_pointer(select.get(), 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(select.get());
    fts5_tokenizer tokenizer {};
    void *context = nullptr;
    if (!api || api->xFindTokenizer(api, "unicode61", &context, &tokenizer) != SQLITE_OK)
        throw Error(QStringLiteral("The index of names cannot be read."));
    const char *arguments[] = {"remove_diacritics", "2"};
    Fts5Tokenizer *made = nullptr;
    if (tokenizer.xCreate(context, arguments, 2, &made) != SQLITE_OK)
        throw Error(QStringLiteral("The index of names cannot be read."));
    tokenizer.xTokenize(made, const_cast<std::function<void(int, QByteArrayView)> *>(&each),
        FTS5_TOKENIZE_DOCUMENT, text.constData(), int(text.size()),
        [](void *found, int, const char *token, int bytes, int start, int) {
            (*static_cast<std::function<void(int, QByteArrayView)> *>(found))(
                start, QByteArrayView(token, bytes));
            return SQLITE_OK;
        });
    tokenizer.xDelete(made);
}

// Whether the index keeps c (as token, or nothing for a character it takes for a space) as a
// search folds it: the same letters, or a space for what no word is made of.
bool foldedAlike(char32_t c, const QByteArrayView *token)
{
    const QString folded
        = foldedForSearch(QString::fromUcs4(&c, 1)).normalized(QString::NormalizationForm_C);
    if (token)
        return QString::fromUtf8(*token) == folded && !folded.isEmpty()
            && std::all_of(folded.cbegin(), folded.cend(), isWordCharacter);
    // A mark a search drops joins the letters around it; a space between words parts them.
    return QChar::isSpace(c)
        || (!folded.isEmpty() && std::none_of(folded.cbegin(), folded.cend(), isWordCharacter));
}

// The inside of a GLOB bracket expression for the characters of ranges from first to last.
QString bracketOf(
    const std::vector<std::pair<char32_t, char32_t>> &ranges, char32_t first, char32_t last)
{
    QString inside;
    for (auto [from, to] : ranges) {
        from = std::max(from, first);
        to = std::min(to, last);
        if (from > to)
            continue;
        inside += QString::fromUcs4(&from, 1);
        if (to != from)
            inside += u'-' + QString::fromUcs4(&to, 1);
    }
    return inside;
}

UnfoldedCharacters unfolded(sqlite3 *db)
{
    // Every assigned character past ASCII, each between spaces; ASCII is folded alike.
    QByteArray text;
    std::vector<std::pair<int, char32_t>> starts;
    for (char32_t c = 0x80; c <= QChar::LastValidCodePoint; ++c) {
        if (QChar::isSurrogate(c) || QChar::category(c) == QChar::Other_NotAssigned)
            continue;
        starts.emplace_back(int(text.size()), c);
        text += QString::fromUcs4(&c, 1).toUtf8();
        text += ' ';
    }
    enum class Kept : char { Not, Alike, Otherwise };
    std::vector<Kept> kept(starts.size(), Kept::Not);
    tokenize(db, text, [&](int start, QByteArrayView token) {
        const auto at = std::ranges::lower_bound(
            starts, start, {}, [](const std::pair<int, char32_t> &each) { return each.first; });
        if (at != starts.end() && at->first == start)
            kept[std::size_t(at - starts.begin())]
                = foldedAlike(at->second, &token) ? Kept::Alike : Kept::Otherwise;
    });
    std::vector<std::pair<char32_t, char32_t>> ranges;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const char32_t c = starts[i].second;
        if (kept[i] == Kept::Alike || (kept[i] == Kept::Not && foldedAlike(c, nullptr)))
            continue;
        if (!ranges.empty() && ranges.back().second + 1 == c)
            ranges.back().second = c;
        else
            ranges.emplace_back(c, c);
    }
    return {bracketOf(ranges, 0x80, lastLatin), bracketOf(ranges, lastLatin + 1, 0x10FFFF)};
}

} // namespace

UnfoldedCharacters unfoldedCharacters(sqlite3 *db)
{
    // The same for every file: the tokenizer is the library's, the folding the program's.
    static std::once_flag once;
    static UnfoldedCharacters characters;
    std::call_once(once, [&] { characters = unfolded(db); });
    return characters;
}

} // namespace torvane::data
