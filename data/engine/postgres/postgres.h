#pragma once

// Internal to the PostgreSQL engine.

#include "data/engine/backend.h"

#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace torvane::data {

/// The engine for server, whose address is a libpq connection URI. Throws Error when the
/// address is malformed or libpq cannot be loaded.
std::unique_ptr<Backend> postgresBackend(const Location &server);

/// uri as messages and the log show it: its scheme, user, host, port, database and options as
/// libpq parses them, never the password; an address that libpq cannot parse, or parses with a
/// '@' or '/' where none belongs, as its scheme and user alone ("postgresql://desk@…").
QString shownServerAddress(const QString &uri);

/// A server's address as libpq parses it: every key it gives with its value, in libpq's order
/// (the password among them), and why it cannot be used, in words that hold nothing of it
/// (empty when it can).
struct ServerAddress
{
    QList<std::pair<QString, QString>> options;
    QString problem;

    /// The value of key, empty when the address does not give it.
    QString value(const QString &key) const;
};

/// uri parsed once, for connecting and for showing. Throws Error when libpq cannot be loaded.
ServerAddress parsedServerAddress(const QString &uri);

/// libpq's message with every quoted value taken out, as it may hold a part of the address.
QString withoutQuotedValues(const QString &message);

/// The staff accounts' tables and the functions that alone read and change them, in schema,
/// with pgcrypto's functions from crypto (accounts.cpp).
QStringList accountStatements(const QString &schema, const QString &crypto);

} // namespace torvane::data
