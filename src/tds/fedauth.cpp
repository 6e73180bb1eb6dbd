#include "tds/fedauth.h"

#include "tds/bytes.h"

#include <QUrl>

namespace quillmar::tds {

namespace {
constexpr uint8_t kLibraryAdal = 0x02;
// The workflow recent clients use for a token their application obtains.
constexpr uint8_t kWorkflowApplicationToken = 0x03;

// The Azure SQL resource of the public cloud and of the national clouds.
constexpr const char* kAllowedHosts[] = {
    "database.windows.net",
    "database.usgovcloudapi.net",
    "database.chinacloudapi.cn",
};
} // namespace

QByteArray EncodeFedAuthFeature(bool echo) {
    QByteArray out;
    out.append(char((kLibraryAdal << 1) | (echo ? 1 : 0)));
    out.append(char(kWorkflowApplicationToken));
    return out;
}

QByteArray EncodeFedAuthToken(const SecretText& token) {
    const uint32_t bytes = uint32_t(token.Length()) * 2;
    QByteArray out;
    out.reserve(qsizetype(bytes) + 8);
    ByteWriter w(out);
    w.U32(bytes + 4);
    w.U32(bytes);
    for (qsizetype i = 0; i < token.Length(); ++i) w.U16(token.Data()[i]);
    return out;
}

bool IsAllowedTokenResource(const QString& resource) {
    const QUrl url(resource, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) return false;
    if (!url.userInfo().isEmpty() || url.port() != -1 || url.hasQuery() || url.hasFragment()) return false;
    if (url.path() != QLatin1String("/") && !url.path().isEmpty()) return false;
    const QString host = url.host();
    for (const char* allowed : kAllowedHosts)
        if (host.compare(QLatin1String(allowed), Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace quillmar::tds
