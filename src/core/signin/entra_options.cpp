#include "core/signin/entra_options.h"

#include "base/errors.h"
#include "core/http_client.h"
#include "core/signin/token_credential.h"

#include <QUuid>

namespace quillmar {

QUrl EntraOptions::DefaultAuthorityHost() { return QUrl(QStringLiteral(QUILLMAR_ENTRA_AUTHORITY_HOST)); }

QString EntraOptions::DefaultClientId() { return QStringLiteral(QUILLMAR_ENTRA_CLIENT_ID); }

QUrl EntraOptions::DefaultGraphAddress() { return QUrl(QStringLiteral(QUILLMAR_GRAPH_ADDRESS)); }

void EntraOptions::Validate() const {
    const QString path = authorityHost.path();
    if (!IsHttpsOrLoopback(authorityHost) || authorityHost.hasQuery() || authorityHost.hasFragment() ||
        !authorityHost.userInfo().isEmpty() || !(path.isEmpty() || path == QLatin1String("/")))
        throw ArgumentError(QStringLiteral("The authority host must be an https address without a path."),
                            QStringLiteral("AuthorityHost"));
    if (QUuid::fromString(clientId).isNull())
        throw ArgumentError(QStringLiteral("The client id must be an application id (a GUID)."), QStringLiteral("ClientId"));
    if (!tenants::IsValidTenantId(tenantId))
        throw ArgumentError(QStringLiteral("A tenant id holds only letters, digits, '.' and '-'."), QStringLiteral("TenantId"));
}

QUrl EntraOptions::Endpoint(const QString& tenant, const QString& endpoint) const {
    QUrl url = authorityHost;
    url.setPath(u'/' + tenant + QStringLiteral("/oauth2/v2.0/") + endpoint);
    return url;
}

} // namespace quillmar
