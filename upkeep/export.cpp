#include "upkeep/export.h"

#include "core/csv.h"
#include "core/error.h"
#include "core/money.h"
#include "data/bulk.h"
#include "data/filemodes.h"
#include "data/store.h"
#include "data/tables.h"
#include "upkeep/command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::upkeep {

namespace {

constexpr qsizetype flushBytes = 1 << 20;

Error cannotWrite(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("The export cannot be written to \"%1\": %2. Nothing was exported.")
                     .arg(QDir::toNativeSeparators(path), reason));
}

// One table's CSV file, built in a byte buffer and written a large piece at a time.
class CsvFile
{
public:
    explicit CsvFile(const QString &path)
        : m_file(path)
    {
        // Written in large pieces of its own: no second buffer in between.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw cannotWrite(path, m_file.errorString());
        // Members' records, readable by their owner only, as the database file is.
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_buffer.reserve(flushBytes + 4096);
    }

    void field(QByteArrayView utf8)
    {
        if (m_rowStarted)
            m_buffer += ',';
        m_rowStarted = true;
        appendCsvField(m_buffer, utf8);
    }

    void endRow()
    {
        m_buffer += "\r\n";
        m_rowStarted = false;
        if (m_buffer.size() >= size_t(flushBytes))
            flush();
    }

    // Everything written; the file keeps its temporary name until commit().
    qint64 finish()
    {
        flush();
        return m_written;
    }

    void commit()
    {
        if (!m_file.commit())
            throw cannotWrite(m_file.fileName(), m_file.errorString());
    }

private:
    void flush()
    {
        if (m_file.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
            throw cannotWrite(m_file.fileName(), m_file.errorString());
        m_written += qint64(m_buffer.size());
        m_buffer.clear(); // keeps its room
    }

    QSaveFile m_file;
    std::string m_buffer;
    qint64 m_written = 0;
    bool m_rowStarted = false;
};

// Room for any number written out: the largest double has 309 digits before the point, the
// smallest 324 after it.
using Digits = char[400];

// A number as a box shows it: the fewest digits that read back as the same number, written
// out without an exponent ("1" and 300 zeros, not the double's exact 301 digits).
QByteArrayView number(Digits &text, double value)
{
    char scientific[32]; // -d.dddddddddddddddde-308
    const char *end = std::to_chars(
        scientific, scientific + sizeof scientific, value, std::chars_format::scientific)
                          .ptr;
    const char *mark = std::find(static_cast<const char *>(scientific), end, 'e');
    int exponent = 0;
    std::from_chars(mark + 1 + (mark[1] == '+'), end, exponent);
    char *out = text;
    std::string_view digits; // without the point
    char digitsRoom[24];
    {
        char *next = digitsRoom;
        for (const char *c = scientific; c != mark; ++c) {
            if (*c == '-')
                *out++ = '-';
            else if (*c != '.')
                *next++ = *c;
        }
        digits = std::string_view(digitsRoom, size_t(next - digitsRoom));
    }
    const int whole = exponent + 1; // digits before the point
    if (whole <= 0) {
        out = std::copy_n("0.", 2, out);
        out = std::fill_n(out, -whole, '0');
        out = std::copy(digits.begin(), digits.end(), out);
    } else {
        for (int i = 0; i < whole; ++i)
            *out++ = i < int(digits.size()) ? digits[size_t(i)] : '0';
        if (int(digits.size()) > whole) {
            *out++ = '.';
            out = std::copy(digits.begin() + whole, digits.end(), out);
        }
    }
    return {text, out};
}

QByteArrayView whole(Digits &text, qint64 value)
{
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// Money always with its two decimals, so a spreadsheet reads 0.10 and 1234567.50 alike.
QByteArrayView money(Digits &text, qint64 hundredths)
{
    return {text, Money(hundredths).write(text, Money::Places::Two)};
}

void writeTable(
    data::BulkSession &session, const data::TableLayout &table, CsvFile &csv, TableExport &done)
{
    csv.field("id");
    for (const data::Column &column : table.columns)
        csv.field(column.name.toUtf8());
    csv.endRow();
    QList<data::ColumnType> types;
    for (const data::Column &column : table.columns)
        types << column.type;
    Digits text;
    session.forEachRowView(table, [&](data::RowView row) {
        csv.field(whole(text, row.front().whole));
        for (qsizetype i = 0; i < types.size(); ++i) {
            const data::FieldView &value = row[i + 1];
            switch (value.kind) {
            case data::FieldView::Kind::Null:
                csv.field({});
                break;
            case data::FieldView::Kind::Whole:
                csv.field(types.at(i) == data::ColumnType::Money ? money(text, value.whole)
                                                                 : whole(text, value.whole));
                break;
            case data::FieldView::Kind::Number:
                csv.field(number(text, value.number));
                break;
            case data::FieldView::Kind::Text:
                csv.field(value.text);
                break;
            }
        }
        csv.endRow();
        ++done.rows;
    });
    done.bytes = csv.finish();
}

// Every file of one export takes its place, or none does: an earlier export's files are set
// aside first (renames of the program's own files in one folder), the new ones put in place, and
// on any failure the new ones go and the earlier ones come back.
void putInPlace(const std::vector<std::unique_ptr<CsvFile>> &files,
    const QList<TableExport> &exported, const QDir &out)
{
    QStringList setAside; // the earlier files' places, in order
    const auto asideOf = [&](const QString &file) {
        return out.absoluteFilePath(u'.' + QFileInfo(file).fileName() + QStringLiteral(".earlier"));
    };
    const auto undo = [&](qsizetype committed) {
        for (qsizetype i = 0; i < committed; ++i)
            QFile::remove(exported.at(i).file);
        for (const QString &file : setAside)
            std::rename(
                QFile::encodeName(asideOf(file)).constData(), QFile::encodeName(file).constData());
    };
    for (const TableExport &done : exported) {
        if (!QFileInfo::exists(done.file) && !QFileInfo(done.file).isSymLink())
            continue;
        QFile::remove(asideOf(done.file));
        if (std::rename(QFile::encodeName(done.file).constData(),
                QFile::encodeName(asideOf(done.file)).constData())
            != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            undo(0);
            throw Error(QStringLiteral("The export cannot be written to \"%1\": the file there "
                                       "cannot be replaced (%2). Nothing was exported; the files "
                                       "in \"%3\" are as they were.")
                            .arg(QDir::toNativeSeparators(done.file), reason,
                                QDir::toNativeSeparators(out.absolutePath())));
        }
        setAside << done.file;
    }
    for (qsizetype i = 0; i < qsizetype(files.size()); ++i) {
        try {
            files.at(size_t(i))->commit();
        } catch (const Error &error) {
            undo(i);
            throw Error(QStringLiteral("%1 The files in \"%2\" are as they were.")
                            .arg(error.message(), QDir::toNativeSeparators(out.absolutePath())));
        }
    }
    for (const QString &file : setAside)
        QFile::remove(asideOf(file));
}

} // namespace

QList<TableExport> exportDatabase(const data::Location &location, const QString &folder)
{
    if (!data::makePrivateFolder(folder))
        throw cannotWrite(folder, QStringLiteral("the folder cannot be made"));
    const QDir out(folder);
    data::BulkSession session(location, data::BulkSession::Missing::Refuse);
    QList<TableExport> exported;
    std::vector<std::unique_ptr<CsvFile>> files;
    session.beginRead();
    try {
        for (const data::TableLayout *table : data::allTables()) {
            TableExport done {
                table->name, out.absoluteFilePath(table->name + QStringLiteral(".csv"))};
            files.push_back(std::make_unique<CsvFile>(done.file));
            writeTable(session, *table, *files.back(), done);
            exported << done;
        }
    } catch (...) {
        session.endRead();
        throw;
    }
    session.endRead();
    putInPlace(files, exported, out);
    return exported;
}

int exportCommand(const QString &folder)
{
    const data::Location location = data::databaseLocation();
    return runCommand([&] {
        data::requireRecords(location); // before the folder is made
        for (const TableExport &done : exportDatabase(location, folder))
            std::printf("%s: %lld rows, %lld bytes\n",
                qPrintable(QDir::toNativeSeparators(done.file)), qlonglong(done.rows),
                qlonglong(done.bytes));
        std::printf("Exported \"%s\" to \"%s\".\n", qPrintable(location.shown()),
            qPrintable(QDir::toNativeSeparators(folder)));
        return 0;
    });
}

} // namespace torvane::upkeep
