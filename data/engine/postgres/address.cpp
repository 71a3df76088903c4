// How a server's address is shown: only what libpq itself parses out of it, never its password,
// and nothing of an address it parses oddly (a password with a '/' or '@' of its own lands in
// the host, the port or the database name).

#include "core/error.h"
#include "data/engine/postgres/libpq.h"
#include "data/engine/postgres/postgres.h"

#include <QRegularExpression>

namespace torvane::data {

namespace {

// What an address is shown as when its parts cannot be trusted: its scheme and the text up to
// the first character that may begin a password, a host or a path.
QString guarded(const QString &uri)
{
    const qsizetype start = uri.indexOf(QLatin1String("://"));
    const QString scheme = start < 0 ? QStringLiteral("postgresql") : uri.left(start);
    const QString rest = start < 0 ? QString() : uri.mid(start + 3);
    static const QRegularExpression end(QStringLiteral("[:@/?]"));
    const qsizetype cut = rest.indexOf(end);
    return scheme + QStringLiteral("://") + (cut < 0 ? QString() : rest.left(cut))
        + QStringLiteral("@…");
}

bool odd(const QString &value)
{
    return value.contains(u'@') || value.contains(u'/');
}

// A socket folder given as host: a whole absolute path.
bool oddHost(const QString &host)
{
    return host.contains(u'@') || (host.contains(u'/') && !host.startsWith(u'/'));
}

bool oddPort(const QString &port)
{
    static const QRegularExpression ports(QStringLiteral("^[0-9]*(,[0-9]*)*$"));
    return !ports.match(port).hasMatch();
}

} // namespace

QString withoutQuotedValues(const QString &message)
{
    static const QRegularExpression quotedValue(QStringLiteral("\"[^\"]*\""));
    QString text = message;
    return text.replace(quotedValue, QStringLiteral("\"…\""));
}

ServerAddress parsedServerAddress(const QString &uri)
{
    ServerAddress address;
    char *error = nullptr;
    PQconninfoOption *options = libpq().conninfoParse(uri.toUtf8().constData(), &error);
    if (!options) {
        address.problem = withoutQuotedValues(
            QString::fromUtf8(error ? error : "unknown error").section(u'\n', 0, 0).trimmed());
        if (error)
            libpq().freemem(error);
        return address;
    }
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        if (option->val)
            address.options.append(
                {QString::fromUtf8(option->keyword), QString::fromUtf8(option->val)});
    }
    libpq().conninfoFree(options);
    if (odd(address.value(QStringLiteral("user")).section(u':', 0, 0))
        || oddHost(address.value(QStringLiteral("host")))
        || oddPort(address.value(QStringLiteral("port")))
        || odd(address.value(QStringLiteral("dbname"))))
        address.problem = QStringLiteral(
            "its user, host, port or database holds a ':', '/' or '@' that belongs to a "
            "password: write such a character percent-encoded, or better keep the password in "
            "~/.pgpass");
    return address;
}

QString ServerAddress::value(const QString &key) const
{
    for (const auto &[given, text] : options) {
        if (given == key)
            return text;
    }
    return {};
}

QString shownServerAddress(const QString &uri)
{
    ServerAddress address;
    try {
        address = parsedServerAddress(uri);
    } catch (const Error &) {
        return guarded(uri);
    }
    if (!address.problem.isEmpty())
        return guarded(uri);
    const QString user = address.value(QStringLiteral("user")).section(u':', 0, 0);
    const QString host = address.value(QStringLiteral("host"));
    const QString port = address.value(QStringLiteral("port"));
    const QString database = address.value(QStringLiteral("dbname"));
    QStringList others;
    if (host.startsWith(u'/'))
        others << QStringLiteral("host=") + host;
    for (const auto &[key, value] : std::as_const(address.options)) {
        if (!QStringList {QStringLiteral("user"), QStringLiteral("host"), QStringLiteral("port"),
                QStringLiteral("dbname"), QStringLiteral("password")}
                 .contains(key))
            others << key + u'=' + value;
    }
    QString shown = uri.left(uri.indexOf(QLatin1String("://"))) + QStringLiteral("://");
    if (!user.isEmpty())
        shown += user + u'@';
    if (!host.startsWith(u'/'))
        shown += host;
    if (!port.isEmpty())
        shown += u':' + port;
    if (!database.isEmpty())
        shown += u'/' + database;
    if (!others.isEmpty())
        shown += u'?' + others.join(u'&');
    return shown;
}

} // namespace torvane::data
