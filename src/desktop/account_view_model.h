#pragma once

#include "base/async.h"
#include "core/profile_photo.h"
#include "core/signin/signin_service.h"
#include "desktop/command.h"
#include "desktop/desktop_settings.h"
#include "desktop/view_model_base.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace quillmar::desktop {

// The program's one Entra sign-in as the screen sees it: who is signed in,
// the browser sign-in and the sign-out, the one token credential every
// caller shares, and the user's photo. With "az login" chosen in the
// settings it shows that mode and sends the user to the terminal instead.
class AccountViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ IsSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString accountText READ AccountText NOTIFY accountTextChanged)
    Q_PROPERTY(QString initials READ InitialsText NOTIFY initialsChanged)
    Q_PROPERTY(QByteArray photo READ PhotoBytes NOTIFY photoChanged)
    Q_PROPERTY(bool hasPhoto READ HasPhoto NOTIFY photoChanged)
    Q_PROPERTY(QString userName READ UserNameText NOTIFY userNameChanged)
    Q_PROPERTY(QString tenantText READ TenantTextValue NOTIFY tenantTextChanged)
    Q_PROPERTY(bool hasTenantText READ HasTenantText NOTIFY tenantTextChanged)
    Q_PROPERTY(QString error READ ErrorValue NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorChanged)
    Q_PROPERTY(bool usesAzureCli READ UsesAzureCli NOTIFY usesAzureCliChanged)
    Q_PROPERTY(QObject* signInCommand READ SignInCommandObject CONSTANT)
    Q_PROPERTY(QObject* signInCancelCommand READ SignInCancelCommandObject CONSTANT)
    Q_PROPERTY(QObject* signOutCommand READ SignOutCommandObject CONSTANT)

public:
    static inline const QString kNotSignedIn = QStringLiteral("Not signed in");
    static inline const QString kSignedInAs = QStringLiteral("Signed in as ");
    static inline const QString kSignedInThroughAzureCli = QStringLiteral("Signed in through az login");
    static inline const QString kAzureCliSignIn =
        QStringLiteral("Quillmar is set to use az login. Run az login in a terminal to change who is signed in.");
    static inline const QString kAzureCliSignOut =
        QStringLiteral("Quillmar is set to use az login. Run az logout in a terminal to sign out.");

    AccountViewModel(std::shared_ptr<ISignInService> signIn, SettingsStore& settings,
                     std::shared_ptr<IProfilePhotoService> photos, QObject* parent = nullptr);
    ~AccountViewModel() override;

    bool IsSignedIn() const { return signedIn_; }
    bool IsBusy() const { return busy_; }
    const QString& AccountText() const { return accountText_; }
    const std::optional<QString>& Initials() const { return initials_; }
    const std::optional<QByteArray>& Photo() const { return photo_; }
    bool HasPhoto() const { return photo_.has_value(); }
    const std::optional<QString>& UserName() const { return userName_; }
    const std::optional<QString>& TenantText() const { return tenantText_; }
    const std::optional<QString>& Error() const { return error_; }
    bool UsesAzureCli() const;
    // Also set from outside (a failed refresh at start-up).
    void SetError(std::optional<QString> error);

    AsyncCommand* SignInCommand() const { return signInCommand_; }
    Command* SignInCancelCommand() const { return signInCommand_->CancelCommand(); }
    AsyncCommand* SignOutCommand() const { return signOutCommand_; }

    // Forgets the cached credential and shows the current sign-in.
    QCoro::Task<void> RefreshAsync(std::stop_token token);
    // The browser sign-in; problems end in Error, never as a failure.
    QCoro::Task<void> SignInAsync(std::stop_token token);
    QCoro::Task<void> SignOutAsync();
    // The one shared credential, made on first need. One request at a time
    // reaches the sign-in service; callers waiting behind it get the same one.
    QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(std::stop_token token);
    QCoro::Task<void> ForgetCredentialAsync(std::stop_token token);

    // Up to two upper-case initials of a user name, or none.
    static std::optional<QString> InitialsOf(const std::optional<QString>& userName);

signals:
    void isSignedInChanged();
    void isBusyChanged();
    void accountTextChanged();
    void initialsChanged();
    void photoChanged();
    void userNameChanged();
    void tenantTextChanged();
    void errorChanged();
    void usesAzureCliChanged();

private:
    QString InitialsText() const { return initials_.value_or(QString()); }
    QByteArray PhotoBytes() const { return photo_.value_or(QByteArray()); }
    QString UserNameText() const { return userName_.value_or(QString()); }
    QString TenantTextValue() const { return tenantText_.value_or(QString()); }
    bool HasTenantText() const { return tenantText_.has_value(); }
    QString ErrorValue() const { return error_.value_or(QString()); }
    bool HasError() const { return error_.has_value(); }
    QObject* SignInCommandObject() const { return signInCommand_; }
    QObject* SignInCancelCommandObject() const { return signInCommand_->CancelCommand(); }
    QObject* SignOutCommandObject() const { return signOutCommand_; }

    // The browser sign-in under the credential lock.
    QCoro::Task<void> SignInLockedAsync(std::stop_token token);
    void SetSignedIn(const QString& accountText, const std::optional<SignInAccount>& account);
    void SetSignedOut();
    QCoro::Task<void> LoadPhotoAsync(std::optional<QString> tenantId);
    void SetPhoto(std::optional<QByteArray> photo);
    void SetBusy(bool busy);

    std::shared_ptr<ISignInService> signIn_;
    SettingsStore& settings_;
    std::shared_ptr<IProfilePhotoService> photos_;
    async::AsyncLock credentialLock_;
    std::shared_ptr<TokenCredential> credential_;
    int photoGeneration_ = 0;
    // Stopped when the view model goes, so that nothing waits on it.
    std::stop_source lifetime_;

    bool signedIn_ = false;
    bool busy_ = false;
    QString accountText_ = kNotSignedIn;
    std::optional<QString> initials_;
    std::optional<QByteArray> photo_;
    std::optional<QString> userName_;
    std::optional<QString> tenantText_;
    std::optional<QString> error_;
    AsyncCommand* signInCommand_;
    AsyncCommand* signOutCommand_;
};

} // namespace quillmar::desktop
