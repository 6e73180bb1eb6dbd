#include "desktop/account_view_model.h"

#include "base/errors.h"
#include "desktop/error_text.h"


namespace quillmar::desktop {

AccountViewModel::AccountViewModel(std::shared_ptr<ISignInService> signIn, SettingsStore& settings,
                                   std::shared_ptr<IProfilePhotoService> photos, QObject* parent)
    : ViewModelBase(parent), signIn_(std::move(signIn)), settings_(settings), photos_(std::move(photos)) {
    signInCommand_ = MakeAsyncCommand([this](std::stop_token token) { return SignInAsync(std::move(token)); }, CommandOptions().Busy());
    signOutCommand_ = MakeAsyncCommand([this](std::stop_token) { return SignOutAsync(); });
}

bool AccountViewModel::UsesAzureCli() const {
    return settings_.Current().UseAzureCli;
}

void AccountViewModel::SetPhoto(std::optional<QByteArray> photo) {
    // Compared by identity: the same bytes given again still count as new.
    if (!photo && !photo_) return;
    photo_ = std::move(photo);
    emit photoChanged();
}

std::optional<QString> AccountViewModel::InitialsOf(const std::optional<QString>& userName) {
    if (!userName || userName->trimmed().isEmpty()) return std::nullopt;
    QString name = *userName;
    const qsizetype at = name.indexOf(u'@');
    if (at > 0) name = name.left(at);
    QString initials;
    int taken = 0;
    qsizetype start = 0;
    const auto isSeparator = [](QChar c) { return c == u' ' || c == u'.' || c == u'_' || c == u'-'; };
    while (start <= name.size() && taken < 2) {
        qsizetype end = start;
        while (end < name.size() && !isSeparator(name.at(end))) ++end;
        if (end > start) {
            // A piece counts when it starts with a letter or a decimal digit;
            // letters and digits outside the basic plane count too.
            const char32_t first = QStringView(name).mid(start, end - start).toUcs4().first();
            const auto category = QChar::category(first);
            const bool letter = category == QChar::Letter_Uppercase || category == QChar::Letter_Lowercase ||
                                category == QChar::Letter_Titlecase || category == QChar::Letter_Modifier ||
                                category == QChar::Letter_Other;
            if (letter || category == QChar::Number_DecimalDigit) {
                initials += QString::fromUcs4(&first, 1).toUpper();
                ++taken;
            }
        }
        start = end + 1;
    }
    if (initials.isEmpty()) return std::nullopt;
    return initials;
}

OwnedTask<void> AccountViewModel::RefreshAsync(std::stop_token token) {
    co_await ForgetCredentialAsync(token);
    emit usesAzureCliChanged();
    if (settings_.Current().UseAzureCli) {
        SetSignedIn(kSignedInThroughAzureCli, std::nullopt);
        co_return;
    }
    const auto account = co_await signIn_->GetAccountAsync(token);
    if (account)
        SetSignedIn(kSignedInAs + account->UserName, account);
    else
        SetSignedOut();
}

OwnedTask<void> AccountViewModel::SignInAsync(std::stop_token token) {
    if (settings_.Current().UseAzureCli) {
        SetError(kAzureCliSignIn);
        co_return;
    }
    SetError(QString());
    try {
        co_await SignInLockedAsync(token);
    } catch (const OperationCanceledError&) {
    } catch (...) {
        SetError(QStringLiteral("Sign in failed: ") + ErrorText::Short(std::current_exception()));
    }
}

OwnedTask<void> AccountViewModel::SignInLockedAsync(std::stop_token token) {
    auto guard = co_await credentialLock_.Enter(token);
    const SignInAccount account = co_await signIn_->SignInAsync(token);
    // The next credential is made from the new sign-in.
    credential_.reset();
    SetSignedIn(kSignedInAs + account.UserName, account);
}

OwnedTask<void> AccountViewModel::SignOutAsync() {
    if (settings_.Current().UseAzureCli) {
        SetError(kAzureCliSignOut);
        co_return;
    }
    co_await ForgetCredentialAsync(LifetimeToken());
    signIn_->SignOut();
    SetSignedOut();
}

OwnedTask<std::shared_ptr<TokenCredential>> AccountViewModel::GetCredentialAsync(std::stop_token token) {
    auto guard = co_await credentialLock_.Enter(token);
    if (!credential_) {
        auto credential = co_await signIn_->GetCredentialAsync(settings_.Current().UseAzureCli, token);
        credential_ = std::move(credential);
    }
    // A copy: a member named in co_return would be moved out by GCC 12.
    std::shared_ptr<TokenCredential> shared = credential_;
    co_return shared;
}

OwnedTask<void> AccountViewModel::ForgetCredentialAsync(std::stop_token token) {
    auto guard = co_await credentialLock_.Enter(token);
    credential_.reset();
}

void AccountViewModel::SetSignedIn(const QString& accountText, const std::optional<SignInAccount>& account) {
    std::optional<QString> tenant = settings_.Current().TenantId;
    if (!tenant && account) tenant = account->TenantId;
    const std::optional<QString> userName = account ? std::optional<QString>(account->UserName) : std::nullopt;
    SetField(accountText_, accountText, &AccountViewModel::accountTextChanged);
    SetField(initials_, InitialsOf(userName), &AccountViewModel::initialsChanged);
    SetField(userName_, userName, &AccountViewModel::userNameChanged);
    SetField(tenantText_, tenant ? std::optional<QString>(QStringLiteral("Tenant ") + *tenant) : std::nullopt,
             &AccountViewModel::tenantTextChanged);
    SetError(QString());
    SetField(signedIn_, true, &AccountViewModel::isSignedInChanged);
    Start(LoadPhotoAsync(tenant));
}

void AccountViewModel::SetSignedOut() {
    SetField(accountText_, kNotSignedIn, &AccountViewModel::accountTextChanged);
    SetField(initials_, std::optional<QString>(), &AccountViewModel::initialsChanged);
    ++photoGeneration_;
    SetPhoto(std::nullopt);
    SetField(userName_, std::optional<QString>(), &AccountViewModel::userNameChanged);
    SetField(tenantText_, std::optional<QString>(), &AccountViewModel::tenantTextChanged);
    SetField(signedIn_, false, &AccountViewModel::isSignedInChanged);
}

OwnedTask<void> AccountViewModel::LoadPhotoAsync(std::optional<QString> tenantId) {
    const int generation = ++photoGeneration_;
    SetPhoto(std::nullopt);
    if (!photos_) co_return;
    auto photos = photos_;
    try {
        auto credential = co_await GetCredentialAsync(LifetimeToken());
        auto photo = co_await photos->GetMyPhotoAsync(std::move(credential), tenantId, LifetimeToken());
        if (photoGeneration_ != generation || !signedIn_) co_return;
        SetPhoto(std::move(photo));
    } catch (...) {
        // A photo is a nicety: without one the menu shows the person icon.
    }
}

} // namespace quillmar::desktop

#include "moc_account_view_model.cpp"
