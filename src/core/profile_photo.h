#pragma once

#include "core/http_client.h"
#include "core/signin/token_credential.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace quillmar {

class IProfilePhotoService {
public:
    virtual ~IProfilePhotoService() = default;
    virtual QCoro::Task<std::optional<QByteArray>> GetMyPhotoAsync(std::shared_ptr<TokenCredential> credential,
                                                                   std::optional<QString> tenantId,
                                                                   std::stop_token token) = 0;
};

// The signed-in user's profile photo from Microsoft Graph: the 48x48 photo,
// else the full one. A photo is a nicety: every failure but a cancellation
// by the caller gives none.
class ProfilePhotoService : public IProfilePhotoService {
public:
    static constexpr qint64 kMaxBytes = 4'194'304;

    // `graphAddress`: https (or loopback http), no path; the token goes there.
    explicit ProfilePhotoService(std::shared_ptr<HttpClient> http, QUrl graphAddress = DefaultGraphAddress());

    // The photo's bytes as Graph gives them (the caller decodes them), or none.
    QCoro::Task<std::optional<QByteArray>> GetMyPhotoAsync(std::shared_ptr<TokenCredential> credential,
                                                           std::optional<QString> tenantId, std::stop_token token) override;

    static QUrl DefaultGraphAddress();
    // The Graph endpoint's resource followed by "/.default".
    QString Scope() const;

private:
    std::shared_ptr<HttpClient> http_;
    QUrl graph_;
};

} // namespace quillmar
