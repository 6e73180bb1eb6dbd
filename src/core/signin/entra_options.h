#pragma once

#include <QString>
#include <QUrl>

namespace quillmar {

// Where the Entra sign-in goes and as which application. The defaults are
// settings of the build; tests point the authority at a local server.
struct EntraOptions {
    // The authority host: https, or http on a loopback host (tests).
    QUrl authorityHost = DefaultAuthorityHost();
    // The public client application that signs in.
    QString clientId = DefaultClientId();
    // The tenant of an interactive sign-in when no tenant is asked for: any
    // work or school account.
    QString tenantId = QStringLiteral("organizations");

    static QUrl DefaultAuthorityHost();
    static QString DefaultClientId();
    // The Microsoft Graph endpoint (no path).
    static QUrl DefaultGraphAddress();
    // The Azure Resource Manager scope an interactive sign-in asks for.
    static QString ResourceManagerScope() { return QStringLiteral("https://management.azure.com/.default"); }

    // Refuses an authority that is not https (or loopback http), has a path,
    // query or user part, or a client id that is not a GUID (ArgumentError).
    void Validate() const;
    // "<authority host>/<tenant>/oauth2/v2.0/<endpoint>".
    QUrl Endpoint(const QString& tenant, const QString& endpoint) const;
};

} // namespace quillmar
