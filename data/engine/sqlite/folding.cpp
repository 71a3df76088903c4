// Which characters a file's index of names folds otherwise than a search does. The index is
// SQLite's full-text table with its unicode61 tokenizer, which drops the marks of Latin letters
// but splits a word at any other mark (an Arabic vowel mark, a Hebrew point, a Devanagari nukta
// or vowel sign) and keeps letters a search folds to others (a Greek letter with its accent, a
// full-width letter); a name holding one is found only beside the index.

#include "core/error.h"
#include "data/engine/sqlite/handle.h"
#include "data/engine/sqlite/sqlite.h"
#include "data/names.h"

#include <QHash>

#include <algorithm>
#include <mutex>
#include <vector>

namespace torvane::data {

namespace {

// Each character of text that the tokenizer keeps, by the offset of its first byte: what the
// index holds for it.
QHash<int, QByteArray> tokensOf(sqlite3 *db, const QByteArray &text)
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
    QHash<int, QByteArray> tokens;
    tokenizer.xTokenize(made, &tokens, FTS5_TOKENIZE_DOCUMENT, text.constData(), int(text.size()),
        [](void *found, int, const char *token, int bytes, int start, int) {
            static_cast<QHash<int, QByteArray> *>(found)->insert(start, QByteArray(token, bytes));
            return SQLITE_OK;
        });
    tokenizer.xDelete(made);
    return tokens;
}

// Whether the index keeps c (as token, or nothing for a character it takes for a space) as a
// search folds it: the same letters, or a space for what no word is made of.
bool foldedAlike(char32_t c, const QByteArray *token)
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

// The inside of a GLOB bracket expression for the characters from first to last of characters.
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
    const QHash<int, QByteArray> tokens = tokensOf(db, text);
    std::vector<std::pair<char32_t, char32_t>> ranges;
    for (const auto &[start, c] : starts) {
        const auto token = tokens.constFind(start);
        if (foldedAlike(c, token == tokens.cend() ? nullptr : &*token))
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
