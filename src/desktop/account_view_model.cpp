#include "desktop/account_view_model.h"

#include "base/errors.h"
#include "desktop/error_text.h"

#include <QPointer>

namespace quillmar::desktop {

AccountViewModel::AccountViewModel(std::shared_ptr<ISignInService> signIn, SettingsStore& settings,
                                   std::shared_ptr<IProfilePhotoService> photos, QObject* parent)
    : ViewModelBase(parent), signIn_(std::move(signIn)), settings_(settings), photos_(std::move(photos)) {
    signInCommand_ = new AsyncCommand([this](std::stop_token token) { return SignInAsync(std::move(token)); }, {}, this);
    signOutCommand_ = new AsyncCommand([this](std::stop_token) { return SignOutAsync(); }, {}, this);
}

AccountViewModel::~AccountViewModel() {
    lifetime_.request_stop();
}

bool AccountViewModel::UsesAzureCli() const {
    return settings_.Current().UseAzureCli;
}

void AccountViewModel::SetError(std::optional<QString> error) {
    SetField(error_, std::move(error), &AccountViewModel::errorChanged);
}

void AccountViewModel::SetBusy(bool busy) {
    SetField(busy_, busy, &AccountViewModel::isBusyChanged);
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

QCoro::Task<void> AccountViewModel::RefreshAsync(std::stop_token token) {
    QPointer<AccountViewModel> self(this);
    co_await ForgetCredentialAsync(token);
    if (!self) co_return;
    emit usesAzureCliChanged();
    if (settings_.Current().UseAzureCli) {
        SetSignedIn(kSignedInThroughAzureCli, std::nullopt);
        co_return;
    }
    const auto account = co_await signIn_->GetAccountAsync(token);
    if (!self) co_return;
    if (account)
        SetSignedIn(kSignedInAs + account->UserName, account);
    else
        SetSignedOut();
}

QCoro::Task<void> AccountViewModel::SignInAsync(std::stop_token token) {
    QPointer<AccountViewModel> self(this);
    if (settings_.Current().UseAzureCli) {
        SetError(kAzureCliSignIn);
        co_return;
    }
    SetBusy(true);
    SetError(std::nullopt);
    std::optional<QString> failure;
    try {
        co_await SignInLockedAsync(token);
        if (!self) co_return;
    } catch (const OperationCanceledError&) {
        failure = QString();
    } catch (...) {
        failure = QStringLiteral("Sign in failed: ") + ErrorText::Short(std::current_exception());
    }
    if (!self) co_return;
    if (failure) SetError(failure->isEmpty() ? std::nullopt : failure);
    SetBusy(false);
}

QCoro::Task<void> AccountViewModel::SignInLockedAsync(std::stop_token token) {
    QPointer<AccountViewModel> self(this);
    auto guard = co_await credentialLock_.Enter(token);
    if (!self) co_return;
    const SignInAccount account = co_await signIn_->SignInAsync(token);
    if (!self) co_return;
    // The next credential is made from the new sign-in.
    credential_.reset();
    SetSignedIn(kSignedInAs + account.UserName, account);
}

QCoro::Task<void> AccountViewModel::SignOutAsync() {
    QPointer<AccountViewModel> self(this);
    if (settings_.Current().UseAzureCli) {
        SetError(kAzureCliSignOut);
        co_return;
    }
    co_await ForgetCredentialAsync(lifetime_.get_token());
    if (!self) co_return;
    signIn_->SignOut();
    SetSignedOut();
}

QCoro::Task<std::shared_ptr<TokenCredential>> AccountViewModel::GetCredentialAsync(std::stop_token token) {
    QPointer<AccountViewModel> self(this);
    auto guard = co_await credentialLock_.Enter(token);
    if (!self) throw OperationCanceledError();
    if (!credential_) {
        auto credential = co_await signIn_->GetCredentialAsync(settings_.Current().UseAzureCli, token);
        if (!self) throw OperationCanceledError();
        credential_ = std::move(credential);
    }
    // A copy: a member named in co_return would be moved out by GCC 12.
    std::shared_ptr<TokenCredential> shared = credential_;
    co_return shared;
}

QCoro::Task<void> AccountViewModel::ForgetCredentialAsync(std::stop_token token) {
    QPointer<AccountViewModel> self(this);
    auto guard = co_await credentialLock_.Enter(token);
    if (self) credential_.reset();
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
    SetError(std::nullopt);
    SetField(signedIn_, true, &AccountViewModel::isSignedInChanged);
    async::Launch(LoadPhotoAsync(tenant));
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

QCoro::Task<void> AccountViewModel::LoadPhotoAsync(std::optional<QString> tenantId) {
    QPointer<AccountViewModel> self(this);
    const int generation = ++photoGeneration_;
    SetPhoto(std::nullopt);
    if (!photos_) co_return;
    auto photos = photos_;
    try {
        auto credential = co_await GetCredentialAsync(lifetime_.get_token());
        if (!self) co_return;
        auto photo = co_await photos->GetMyPhotoAsync(std::move(credential), tenantId, lifetime_.get_token());
        if (!self || photoGeneration_ != generation || !signedIn_) co_return;
        SetPhoto(std::move(photo));
    } catch (...) {
        // A photo is a nicety: without one the menu shows the person icon.
    }
}

} // namespace quillmar::desktop
