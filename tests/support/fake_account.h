#pragma once

// For tests that make an account view model: only programs that link the
// core's sign-in include this.
#include "base/errors.h"
#include "core/profile_photo.h"
#include "core/signin/signin_service.h"

#include <memory>
#include <optional>

namespace quillmar::test {

// A credential that gives no token.
class NoCredential : public TokenCredential {
public:
    QCoro::Task<AccessToken> GetTokenAsync(TokenRequest, std::stop_token) override {
        throw AuthenticationFailedError(QStringLiteral("no tokens here"));
        co_return AccessToken{};
    }
};

// A sign-in with nobody remembered: asked, it gives a credential without tokens.
class NoSignIn : public ISignInService {
public:
    QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(bool, std::stop_token) override {
        co_return std::make_shared<NoCredential>();
    }
    QCoro::Task<SignInAccount> SignInAsync(std::stop_token) override { co_return SignInAccount{}; }
    QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(std::stop_token) override { co_return std::nullopt; }
    bool SignOut() override { return false; }
};

// No profile photos anywhere.
class NoPhotos : public IProfilePhotoService {
public:
    QCoro::Task<std::optional<QByteArray>> GetMyPhotoAsync(std::shared_ptr<TokenCredential>, std::optional<QString>,
                                                           std::stop_token) override {
        co_return std::nullopt;
    }
};

} // namespace quillmar::test
