#include "tds/settings.h"

#include "base/errors.h"

#include <algorithm>

namespace quillmar::tds {

namespace {
const QString kParameter = QStringLiteral("DataSource");

// The text is never repeated: users paste whole connection strings, password
// and all, where a server name belongs.
[[noreturn]] void RefuseDataSource(const QString& why) {
    throw ArgumentError(QStringLiteral("The data source is not valid: %1.").arg(why), kParameter);
}
} // namespace

DataSource DataSource::Parse(const QString& text) {
    QString rest = text.trimmed();
    if (rest.isEmpty()) RefuseDataSource(QStringLiteral("it names no server"));
    // A protocol prefix is a word before one colon ("tcp:"); an IPv6 address
    // has colons of its own.
    int colon = rest.indexOf(QLatin1Char(':'));
    if (colon > 0 && (colon + 1 >= rest.size() || rest[colon + 1] != QLatin1Char(':'))) {
        QString protocol = rest.left(colon);
        bool word = std::all_of(protocol.begin(), protocol.end(), [](QChar c) { return c.isLetter(); });
        if (word) {
            if (protocol.compare(QLatin1String("tcp"), Qt::CaseInsensitive) != 0)
                RefuseDataSource(QStringLiteral("only TCP is supported"));
            rest = rest.mid(colon + 1).trimmed();
        }
    }
    DataSource source;
    int comma = rest.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        bool ok = false;
        uint port = rest.mid(comma + 1).trimmed().toUInt(&ok);
        if (!ok || port == 0 || port > 65535) RefuseDataSource(QStringLiteral("the port is not a number from 1 to 65535"));
        source.port = uint16_t(port);
        source.portGiven = true;
        rest = rest.left(comma).trimmed();
    }
    int backslash = rest.indexOf(QLatin1Char('\\'));
    if (backslash >= 0) {
        source.instance = rest.mid(backslash + 1).trimmed();
        rest = rest.left(backslash).trimmed();
        if (source.instance.isEmpty()) RefuseDataSource(QStringLiteral("the instance name is empty"));
    }
    if (rest.isEmpty()) RefuseDataSource(QStringLiteral("it names no server"));
    if (rest.startsWith(QLatin1Char('[')) && rest.endsWith(QLatin1Char(']'))) rest = rest.mid(1, rest.size() - 2);
    source.host = rest;
    return source;
}

QString LoginCredential::ToString() const {
    return QStringLiteral("LoginCredential { UserName = %1, Password = %2 }").arg(userName, password.ToString());
}

} // namespace quillmar::tds
