#include "core/signin/token_credential.h"

namespace quillmar {

namespace {

bool AllOf(const QString& text, bool (*allowed)(QChar)) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!allowed(c)) return false;
    return true;
}

bool IsAsciiAlnum(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool TenantChar(QChar c) { return IsAsciiAlnum(c) || c == u'.' || c == u'-'; }

bool ScopeChar(QChar c) {
    return IsAsciiAlnum(c) || c == u'-' || c == u'_' || c == u'.' || c == u':' || c == u'/';
}

bool IsBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

} // namespace

namespace tenants {

bool IsValidTenantId(const QString& tenantId) { return AllOf(tenantId, TenantChar) && !tenantId.startsWith(u'-'); }

std::optional<QString> Resolve(const std::optional<QString>& credentialTenant, const std::optional<QString>& requested,
                               const QStringList& additionallyAllowed) {
    if (IsBlank(requested)) return IsBlank(credentialTenant) ? std::nullopt : credentialTenant;
    const QString tenant = requested->trimmed();
    if (!IsValidTenantId(tenant))
        throw ArgumentError(QStringLiteral("A tenant id holds only letters, digits, '.' and '-'."),
                            QStringLiteral("TenantId"));
    if (IsBlank(credentialTenant) || credentialTenant->trimmed().compare(tenant, Qt::CaseInsensitive) == 0)
        return tenant;
    if (additionallyAllowed.contains(QStringLiteral("*")) || additionallyAllowed.contains(tenant, Qt::CaseInsensitive))
        return tenant;
    throw AuthenticationFailedError(
        QStringLiteral("This credential may not get tokens for tenant %1: it is set up for tenant %2 only.")
            .arg(tenant, credentialTenant->trimmed()));
}

} // namespace tenants

namespace scopes {

bool IsValidScope(const QString& scope) { return AllOf(scope, ScopeChar) && !scope.startsWith(u'-'); }

QString ResourceOf(const QStringList& scopes) {
    if (scopes.size() != 1)
        throw ArgumentError(QStringLiteral("Exactly one scope is needed here."), QStringLiteral("Scopes"));
    const QString& scope = scopes.front();
    if (!IsValidScope(scope))
        throw ArgumentError(QStringLiteral("A scope holds only letters, digits and \"-_.:/\"."), QStringLiteral("Scopes"));
    static const QString suffix = QStringLiteral("/.default");
    return scope.endsWith(suffix) ? scope.left(scope.size() - suffix.size()) : scope;
}

} // namespace scopes

} // namespace quillmar
