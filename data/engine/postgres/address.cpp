// How a server's address is shown: only what libpq itself parses out of it, never its password,
// and nothing of an address it parses oddly (a password with a '/' or '@' of its own lands in
// the host, the port or the database name).

#include "core/error.h"
#include "data/engine/postgres/libpq.h"
#include "data/engine/postgres/postgres.h"

#include <QRegularExpression>
#include <QUrl>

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

namespace {

struct Parsed
{
    QString problem; // empty when the address is good
    QString user, host, port, database;
    QStringList others; // key=value, the password left out
};

Parsed parsed(const QString &uri)
{
    Parsed address;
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
        if (!option->val)
            continue;
        const QString key = QString::fromUtf8(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        if (key == QLatin1String("user"))
            address.user = value.section(u':', 0, 0);
        else if (key == QLatin1String("host"))
            address.host = value;
        else if (key == QLatin1String("port"))
            address.port = value;
        else if (key == QLatin1String("dbname"))
            address.database = value;
        else if (key != QLatin1String("password"))
            address.others << key + u'=' + value;
    }
    libpq().conninfoFree(options);
    if (odd(address.user) || oddHost(address.host) || oddPort(address.port)
        || odd(address.database))
        address.problem = QStringLiteral(
            "its user, host, port or database holds a ':', '/' or '@' that belongs to a "
            "password: write such a character percent-encoded, or better keep the password in "
            "~/.pgpass");
    return address;
}

} // namespace

QString addressProblem(const QString &uri)
{
    return parsed(uri).problem;
}

QString shownServerAddress(const QString &uri)
{
    Parsed address;
    try {
        address = parsed(uri);
    } catch (const Error &) {
        return guarded(uri);
    }
    if (!address.problem.isEmpty())
        return guarded(uri);
    const qsizetype start = uri.indexOf(QLatin1String("://"));
    QString shown = uri.left(start) + QStringLiteral("://");
    if (!address.user.isEmpty())
        shown += address.user + u'@';
    if (address.host.startsWith(u'/'))
        address.others.prepend(QStringLiteral("host=") + address.host);
    else
        shown += address.host;
    if (!address.port.isEmpty())
        shown += u':' + address.port;
    if (!address.database.isEmpty())
        shown += u'/' + address.database;
    if (!address.others.isEmpty())
        shown += u'?' + address.others.join(u'&');
    return shown;
}

} // namespace torvane::data
