#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace torvane::data {

/// One row a search by name found: its hidden row key and what a chooser shows of it.
struct NameMatch
{
    qint64 row = 0;
    QString key; ///< the lookup key column, as a box shows it
    QString name;
    QString second; ///< the column that tells people of the same name apart
};

/// The first rows a search by name found, in name order, and how many more matched.
struct NameMatches
{
    QList<NameMatch> rows;
    qint64 more = 0;
};

/// typed as a search compares it: case folded, accents dropped, runs of blanks made one blank,
/// no blanks at either end.
QString foldedForSearch(const QString &typed);

/// True when folded (see foldedForSearch) is the start of foldedName at the start of one of its
/// words. Every character counts as itself: quotes, "%" and "_" are no wildcards.
bool startsAWord(const QString &foldedName, const QString &folded);

/// Internal to data/: a full-text query that finds every name that startsAWord() can accept
/// (the words typed in a row, folded, the last one as the start of a word) among those whose
/// every character a file's index of names folds as foldedForSearch() does, or an empty text
/// when typed has no word.
QString fullTextQuery(const QString &typed);

/// Internal to data/: whether c is part of a word as startsAWord() sees it: a letter, a number
/// or a spacing mark.
bool isWordCharacter(QChar c);

/// Internal to data/: the characters foldedForSearch() drops, as the inside of a bracket
/// expression of a PostgreSQL regular expression (ranges of \\uXXXX and \\UXXXXXXXX escapes).
QString droppedMarksClass();

/// Internal to data/: how many changed rows of a file wait beside its index of names before the
/// save that notes the last of them takes them all into the index.
inline constexpr int nameIndexBatch = 256;

} // namespace torvane::data
