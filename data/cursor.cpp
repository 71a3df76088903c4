#include "data/cursor.h"

#include "core/error.h"
#include "core/log.h"
#include "data/database.h"

#include <QDate>
#include <QDir>
#include <QHash>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace torvane::data {

namespace {

// A box's text converted for its column; problem says why it was refused.
struct Converted
{
    QVariant value; // null for no value
    QString problem;
};

bool allDigits(QStringView text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QStringView withoutSign(QStringView text)
{
    return !text.isEmpty() && (text.front() == u'+' || text.front() == u'-') ? text.mid(1) : text;
}

Converted toInteger(QStringView text)
{
    if (!allDigits(withoutSign(text)))
        return {{}, QStringLiteral("is not a whole number.")};
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok)
        return {{}, QStringLiteral("is too large.")};
    return {value, {}};
}

struct Decimal
{
    QStringView whole;
    QStringView fraction;
};

// Plain decimal notation: an optional sign, digits, and an optional "." with digits; at least
// one digit in all.
std::optional<Decimal> splitDecimal(QStringView text)
{
    const QStringView body = withoutSign(text);
    const qsizetype point = body.indexOf(u'.');
    const QStringView whole = point < 0 ? body : body.left(point);
    const QStringView fraction = point < 0 ? QStringView() : body.mid(point + 1);
    if ((whole.isEmpty() && fraction.isEmpty()) || (!whole.isEmpty() && !allDigits(whole))
        || (!fraction.isEmpty() && !allDigits(fraction)))
        return std::nullopt;
    return Decimal {whole, fraction};
}

// Plain decimal notation only: an operator's "1e3" is more likely a slip than a weight.
Converted toReal(QStringView text)
{
    if (!splitDecimal(text))
        return {{}, QStringLiteral("is not a number.")};
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return {{}, QStringLiteral("is too large.")};
    return {value, {}};
}

// Money is kept as a whole number of hundredths, so sums stay exact.
Converted toMoney(QStringView text)
{
    const bool negative = !text.isEmpty() && text.front() == u'-';
    const std::optional<Decimal> parts = splitDecimal(text);
    if (!parts)
        return {{}, QStringLiteral("is not an amount of money.")};
    const auto [whole, fraction] = *parts;
    if (fraction.size() > 2)
        return {{}, QStringLiteral("has more than two decimal places.")};
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max());
    quint64 hundredths = 0;
    for (QChar digit : whole) {
        hundredths = hundredths * 10 + quint64(digit.unicode() - u'0');
        if (hundredths > limit / 100)
            return {{}, QStringLiteral("is too large.")};
    }
    hundredths *= 100;
    if (!fraction.isEmpty())
        hundredths += quint64(fraction.toInt()) * (fraction.size() == 1 ? 10 : 1);
    if (hundredths > limit)
        return {{}, QStringLiteral("is too large.")};
    const qint64 value = negative ? -qint64(hundredths) : qint64(hundredths);
    return {qlonglong(value), {}};
}

QDate parseDate(QStringView text)
{
    if (text.size() == 10 && text[4] == u'-' && text[7] == u'-')
        return QDate::fromString(text.toString(), Qt::ISODate);
    const QLocale locale; // the system's, unless the program set another
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    if (format.contains(QLatin1String("yyyy")) || !format.contains(QLatin1String("yy")))
        return locale.toDate(text.toString(), format);
    // A two-digit year format: accept four digits too, and read two digits as the nearest
    // century rather than always the 1900s.
    QString fourDigits = format;
    fourDigits.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    const QDate full = locale.toDate(text.toString(), fourDigits);
    if (full.isValid())
        return full;
    const QDate shortYear = locale.toDate(text.toString(), format);
    const QDate nextCentury = shortYear.addYears(100);
    if (shortYear.isValid() && nextCentury.isValid()
        && nextCentury.year() <= QDate::currentDate().year() + 20)
        return nextCentury;
    return shortYear;
}

Converted toDate(QStringView text)
{
    const QDate date = parseDate(text);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {{}, QStringLiteral("is not a date (type it like 2024-03-05).")};
    return {date.toString(Qt::ISODate), {}};
}

Converted convert(const Column &column, const QString &text)
{
    if (column.type == ColumnType::Text)
        return {text.isNull() ? QStringLiteral("") : text, {}}; // a null QString would be NULL
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty())
        return {};
    switch (column.type) {
    case ColumnType::Integer:
        return toInteger(trimmed);
    case ColumnType::Real:
        return toReal(trimmed);
    case ColumnType::Money:
        return toMoney(trimmed);
    case ColumnType::Date:
        return toDate(trimmed);
    case ColumnType::Text:
        break;
    }
    return {};
}

// The value as a refusal quotes it: a box holds up to 32767 characters, more than a message
// box can show, so a long value is cut to its start.
QString excerpt(const QString &text)
{
    constexpr qsizetype longest = 40;
    if (text.size() <= longest)
        return text;
    QString start = text.left(longest);
    if (start.back().isHighSurrogate())
        start.chop(1);
    return start + QChar(0x2026); // …
}

QString formatMoney(qint64 hundredths)
{
    const quint64 magnitude = hundredths < 0 ? 0 - quint64(hundredths) : quint64(hundredths);
    QString text = QString::number(magnitude / 100);
    if (magnitude % 100 != 0)
        text += QLatin1Char('.') + QString::number(magnitude % 100).rightJustified(2, u'0');
    return hundredths < 0 ? QLatin1Char('-') + text : text;
}

QString format(const Column &column, const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("");
    switch (column.type) {
    case ColumnType::Integer:
        return QString::number(value.toLongLong());
    case ColumnType::Real:
        // Shortest text that reads back as the same number, never in exponent form.
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    case ColumnType::Money:
        return formatMoney(value.toLongLong());
    case ColumnType::Date:
        if (value.metaType().id() == QMetaType::QDate)
            return value.toDate().toString(Qt::ISODate);
        return value.toString();
    case ColumnType::Text:
        break;
    }
    return value.toString();
}

QVariant load(const Column &column, const QSqlQuery &query, int index)
{
    if (query.isNull(index))
        return {};
    const QVariant value = query.value(index);
    switch (column.type) {
    case ColumnType::Integer:
    case ColumnType::Money:
        return value.toLongLong();
    case ColumnType::Real:
        return value.toDouble();
    case ColumnType::Text:
    case ColumnType::Date:
        break;
    }
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

QString nextConnectionName()
{
    static std::atomic<quint64> counter {0};
    return QStringLiteral("torvane-cursor-%1").arg(++counter);
}

// Every database file a screen opens or is refused passes here, so the log sees each one.
QSqlDatabase openLogged(const QString &path, const QString &connection, const TableLayout &table)
{
    try {
        QSqlDatabase db = openDatabase(path, connection);
        qCInfo(dataLog) << "opened the database" << path << "for the table" << table.name;
        return db;
    } catch (const Error &error) {
        qCWarning(dataLog).noquote() << "refused a database:" << error.message();
        throw;
    }
}

} // namespace

struct TableCursor::Private
{
    enum class Row { None, Existing, New };

    // Statements are prepared once per cursor and reused.
    struct Statements
    {
        QSqlQuery first, next, byId, find, insert, remove, begin, commit, rollback;
        QHash<quint64, QSqlQuery> updates; // by the set of changed columns
    };

    Private(const QString &path, const TableLayout &layout)
        : table(layout)
        , path(path)
        , connection(nextConnectionName())
        , db(openLogged(path, connection, layout))
    { }

    ~Private()
    {
        sql.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
    }

    QSqlQuery prepare(const QString &text)
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(text))
            throw Error(
                QStringLiteral("The table \"%1\" in \"%2\" cannot be used: %3.")
                    .arg(table.name, QDir::toNativeSeparators(path), describe(query.lastError())));
        return query;
    }

    void prepareAll()
    {
        QStringList names;
        QStringList marks;
        for (const Column &column : table.columns) {
            names << quoted(column.name);
            marks << QStringLiteral("?");
        }
        const QString from = QStringLiteral("SELECT id, %1 FROM %2 ")
                                 .arg(names.join(QStringLiteral(", ")), quoted(table.name));
        sql = std::make_unique<Statements>();
        sql->first = prepare(from + QStringLiteral("ORDER BY id LIMIT 1"));
        sql->next = prepare(from + QStringLiteral("WHERE id > ? ORDER BY id LIMIT 1"));
        sql->byId = prepare(from + QStringLiteral("WHERE id = ?"));
        sql->find = prepare(from
            + QStringLiteral("WHERE %1 = ? ORDER BY id DESC LIMIT 1")
                  .arg(quoted(table.columns.at(0).name)));
        sql->insert = prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING id")
                                  .arg(quoted(table.name), names.join(QStringLiteral(", ")),
                                      marks.join(QStringLiteral(", "))));
        sql->remove
            = prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(table.name)));
        sql->begin = prepare(beginWriteStatement(db));
        sql->commit = prepare(QStringLiteral("COMMIT"));
        sql->rollback = prepare(QStringLiteral("ROLLBACK"));
    }

    QSqlQuery &updateStatement(quint64 changed)
    {
        auto found = sql->updates.find(changed);
        if (found != sql->updates.end())
            return *found;
        QStringList assignments;
        for (int i = 0; i < table.columns.size(); ++i) {
            if (changed & (quint64(1) << i))
                assignments << quoted(table.columns.at(i).name) + QStringLiteral(" = ?");
        }
        return *sql->updates.insert(changed,
            prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                        .arg(quoted(table.name), assignments.join(QStringLiteral(", ")))));
    }

    void exec(QSqlQuery &query, const QString &failure)
    {
        if (!query.exec())
            throw Error(failure.arg(describe(query.lastError())));
    }

    // Runs query and stands on the row it returns, or on no row.
    bool standOn(QSqlQuery &query)
    {
        exec(query, QStringLiteral("The records could not be read: %1."));
        if (!query.next()) {
            // Finishing ends the read, so the next query sees other cursors' writes.
            query.finish();
            leave();
            return false;
        }
        QVariantList loaded;
        loaded.reserve(table.columns.size());
        for (int i = 0; i < table.columns.size(); ++i)
            loaded << load(table.columns.at(i), query, i + 1);
        const qint64 loadedId = query.value(0).toLongLong();
        query.finish();
        row = Row::Existing;
        id = loadedId;
        values = std::move(loaded);
        changed = 0;
        return true;
    }

    void leave()
    {
        row = Row::None;
        id = 0;
        values.clear();
        changed = 0;
    }

    void require(const QString &message) const
    {
        if (row == Row::None)
            throw Error(message);
    }

    void checkOrdinal(int ordinal) const
    {
        if (ordinal < 0 || ordinal >= table.columns.size())
            throw Error(
                QStringLiteral("The table \"%1\" has no column %2.").arg(table.name).arg(ordinal));
    }

    // One write transaction: all of body or nothing.
    template<class Body>
    void write(const QString &failure, Body body)
    {
        exec(sql->begin, failure);
        try {
            body();
            exec(sql->commit, failure);
        } catch (...) {
            sql->rollback.exec();
            throw;
        }
    }

    const TableLayout &table;
    const QString path;
    const QString connection;
    QSqlDatabase db;
    std::unique_ptr<Statements> sql;

    Row row = Row::None;
    qint64 id = 0; // of an existing row
    QVariantList values; // the current row as loaded, with the values written since
    quint64 changed = 0; // columns written since loading, one bit each
};

namespace {
const QString deletedElsewhere
    = QStringLiteral("This record no longer exists: it was deleted on another screen.");
}

TableCursor::TableCursor(const QString &path, const TableLayout &table)
    : d(std::make_unique<Private>(path, table))
{
    d->prepareAll();
    moveFirst();
}

TableCursor::~TableCursor() = default;

const TableLayout &TableCursor::table() const
{
    return d->table;
}

void TableCursor::addNew()
{
    d->leave();
    d->row = Private::Row::New;
    d->values = QVariantList(d->table.columns.size());
}

void TableCursor::setField(int ordinal, const QString &text)
{
    d->require(QStringLiteral("There is no record to write to."));
    d->checkOrdinal(ordinal);
    const Column &column = d->table.columns.at(ordinal);
    Converted converted = convert(column, text);
    if (!converted.problem.isEmpty())
        throw Error(
            QStringLiteral("%1: \"%2\" %3").arg(column.name, excerpt(text), converted.problem));
    d->values[ordinal] = std::move(converted.value);
    d->changed |= quint64(1) << ordinal;
}

QString TableCursor::field(int ordinal) const
{
    d->require(QStringLiteral("There is no record to read."));
    d->checkOrdinal(ordinal);
    return format(d->table.columns.at(ordinal), d->values.at(ordinal));
}

bool TableCursor::isNull(int ordinal) const
{
    d->require(QStringLiteral("There is no record to read."));
    d->checkOrdinal(ordinal);
    return d->values.at(ordinal).isNull();
}

void TableCursor::update()
{
    d->require(QStringLiteral("There is no record to save."));
    const QString failure = QStringLiteral("The record could not be saved: %1.");
    if (d->row == Private::Row::New) {
        qint64 newId = 0;
        d->write(failure, [&] {
            QSqlQuery &insert = d->sql->insert;
            for (int i = 0; i < d->values.size(); ++i)
                insert.bindValue(i, d->values.at(i));
            d->exec(insert, failure);
            if (!insert.next())
                throw Error(failure.arg(describe(insert.lastError())));
            newId = insert.value(0).toLongLong();
            insert.finish();
        });
        d->row = Private::Row::Existing;
        d->id = newId;
        d->changed = 0;
        return;
    }
    if (d->changed == 0) {
        // Nothing to write; still tell the operator when the row has gone.
        QSqlQuery &byId = d->sql->byId;
        byId.bindValue(0, d->id);
        d->exec(byId, QStringLiteral("The records could not be read: %1."));
        const bool exists = byId.next();
        byId.finish();
        if (!exists)
            throw Error(deletedElsewhere + QStringLiteral(" Nothing was saved."));
        return;
    }
    d->write(failure, [&] {
        QSqlQuery &statement = d->updateStatement(d->changed);
        int position = 0;
        for (int i = 0; i < d->values.size(); ++i) {
            if (d->changed & (quint64(1) << i))
                statement.bindValue(position++, d->values.at(i));
        }
        statement.bindValue(position, d->id);
        d->exec(statement, failure);
        if (statement.numRowsAffected() == 0)
            throw Error(deletedElsewhere + QStringLiteral(" Nothing was saved."));
    });
    d->changed = 0;
}

void TableCursor::deleteCurrent()
{
    d->require(QStringLiteral("There is no record to delete."));
    if (d->row == Private::Row::Existing) {
        const QString failure = QStringLiteral("The record could not be deleted: %1.");
        d->write(failure, [&] {
            d->sql->remove.bindValue(0, d->id);
            d->exec(d->sql->remove, failure);
            if (d->sql->remove.numRowsAffected() == 0)
                throw Error(deletedElsewhere);
        });
    }
    d->leave();
}

void TableCursor::moveFirst()
{
    d->standOn(d->sql->first);
}

void TableCursor::moveNext()
{
    switch (d->row) {
    case Private::Row::Existing:
        d->sql->next.bindValue(0, d->id);
        d->standOn(d->sql->next);
        break;
    case Private::Row::New: // a new row comes after the last one
        d->leave();
        break;
    case Private::Row::None:
        break;
    }
}

bool TableCursor::eof() const
{
    return d->row == Private::Row::None;
}

void TableCursor::leaveRow()
{
    d->leave();
}

bool TableCursor::findLast(const QString &key)
{
    // Column 0 "written as text" equals key only when key is the exact text the stored
    // value reads back as, so "05" never finds 5.
    const Column &column = d->table.columns.at(0);
    const Converted converted = convert(column, key);
    if (!converted.problem.isEmpty() || converted.value.isNull()
        || format(column, converted.value) != key) {
        d->leave();
        return false;
    }
    d->sql->find.bindValue(0, converted.value);
    return d->standOn(d->sql->find);
}

bool TableCursor::isNewRow() const
{
    return d->row == Private::Row::New;
}

} // namespace torvane::data
