#include "upkeep/export.h"

#include "core/error.h"
#include "data/bulk.h"
#include "data/filemodes.h"
#include "data/store.h"
#include "data/tables.h"
#include "data/values.h"

#include <QDir>
#include <QSaveFile>

#include <cstdio>
#include <memory>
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
        if (!m_file.open(QIODevice::WriteOnly))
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
        bool plain = true;
        for (char c : utf8)
            if (c == ',' || c == '"' || c == '\r' || c == '\n') {
                plain = false;
                break;
            }
        if (plain) {
            m_buffer += utf8;
            return;
        }
        m_buffer += '"';
        for (char c : utf8) {
            if (c == '"')
                m_buffer += '"';
            m_buffer += c;
        }
        m_buffer += '"';
    }

    void endRow()
    {
        m_buffer += "\r\n";
        m_rowStarted = false;
        if (m_buffer.size() >= flushBytes)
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
        if (m_file.write(m_buffer) != m_buffer.size())
            throw cannotWrite(m_file.fileName(), m_file.errorString());
        m_written += m_buffer.size();
        m_buffer.clear();
    }

    QSaveFile m_file;
    QByteArray m_buffer;
    qint64 m_written = 0;
    bool m_rowStarted = false;
};

// Money always with its two decimals, so a spreadsheet reads 0.10 and 1234567.50 alike.
QByteArray money(qint64 hundredths)
{
    const quint64 magnitude = hundredths < 0 ? 0 - quint64(hundredths) : quint64(hundredths);
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%s%llu.%02llu", hundredths < 0 ? "-" : "",
        static_cast<unsigned long long>(magnitude / 100),
        static_cast<unsigned long long>(magnitude % 100));
    return QByteArray(text, length);
}

QByteArray csvText(const data::Column &column, const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (column.type) {
    case data::ColumnType::Integer:
        return QByteArray::number(value.toLongLong());
    case data::ColumnType::Money:
        return money(value.toLongLong());
    case data::ColumnType::Real:
    case data::ColumnType::Date:
        return data::toText(column, value).toUtf8();
    case data::ColumnType::Text:
        break;
    }
    return value.toString().toUtf8();
}

void writeTable(
    data::BulkSession &session, const data::TableLayout &table, CsvFile &csv, TableExport &done)
{
    csv.field("id");
    for (const data::Column &column : table.columns)
        csv.field(column.name.toUtf8());
    csv.endRow();
    session.forEachRow(table, [&](const data::StoredRow &row) {
        csv.field(QByteArray::number(row.id));
        for (int i = 0; i < table.columns.size(); ++i)
            csv.field(csvText(table.columns.at(i), row.values.at(i)));
        csv.endRow();
        ++done.rows;
    });
    done.bytes = csv.finish();
}

} // namespace

QList<TableExport> exportDatabase(const QString &location, const QString &folder)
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
    for (const auto &file : files)
        file->commit();
    return exported;
}

int exportCommand(const QString &folder)
{
    const QString location = data::databaseLocation();
    try {
        for (const TableExport &done : exportDatabase(location, folder))
            std::printf("%s: %lld rows, %lld bytes\n",
                qPrintable(QDir::toNativeSeparators(done.file)), qlonglong(done.rows),
                qlonglong(done.bytes));
        std::printf("Exported \"%s\" to \"%s\".\n", qPrintable(data::shownLocation(location)),
            qPrintable(QDir::toNativeSeparators(folder)));
        return 0;
    } catch (const Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
}

} // namespace torvane::upkeep
