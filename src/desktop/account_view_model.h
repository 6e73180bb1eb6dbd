#pragma once

#include "base/async.h"
#include "core/profile_photo.h"
#include "core/signin/signin_service.h"
#include "desktop/command.h"
#include "desktop/desktop_settings.h"
#include "desktop/view_model_base.h"

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace quillmar::desktop {

// The program's one Entra sign-in as the screen sees it: who is signed in,
// the browser sign-in and the sign-out, the one token credential every
// caller shares, and the user's photo. With "az login" chosen in the
// settings it shows that mode and sends the user to the terminal instead.
class AccountViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(bool isSignedIn READ IsSignedIn NOTIFY isSignedInChanged FINAL)
    Q_PROPERTY(QString accountText READ AccountText NOTIFY accountTextChanged FINAL)
    Q_PROPERTY(QString initials READ InitialsText NOTIFY initialsChanged FINAL)
    Q_PROPERTY(QByteArray photo READ PhotoBytes NOTIFY photoChanged FINAL)
    Q_PROPERTY(bool hasPhoto READ HasPhoto NOTIFY photoChanged FINAL)
    Q_PROPERTY(QString userName READ UserNameText NOTIFY userNameChanged FINAL)
    Q_PROPERTY(QString tenantText READ TenantTextValue NOTIFY tenantTextChanged FINAL)
    Q_PROPERTY(bool hasTenantText READ HasTenantText NOTIFY tenantTextChanged FINAL)
    Q_PROPERTY(bool usesAzureCli READ UsesAzureCli NOTIFY usesAzureCliChanged FINAL)
    Q_PROPERTY(quillmar::desktop::Command* signInCancelCommand READ SignInCancelCommand CONSTANT FINAL)
    QUILLMAR_COMMAND(AsyncCommand, signInCommand, SignInCommand)
    QUILLMAR_COMMAND(AsyncCommand, signOutCommand, SignOutCommand)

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

    bool IsSignedIn() const { return signedIn_; }
    const QString& AccountText() const { return accountText_; }
    const std::optional<QString>& Initials() const { return initials_; }
    const std::optional<QByteArray>& Photo() const { return photo_; }
    bool HasPhoto() const { return photo_.has_value(); }
    const std::optional<QString>& UserName() const { return userName_; }
    const std::optional<QString>& TenantText() const { return tenantText_; }
    bool UsesAzureCli() const;
    Command* SignInCancelCommand() const { return signInCommand_->CancelCommand(); }

    // Forgets the cached credential and shows the current sign-in.
    OwnedTask<void> RefreshAsync(std::stop_token token);
    // The browser sign-in; problems end in Error, never as a failure.
    OwnedTask<void> SignInAsync(std::stop_token token);
    OwnedTask<void> SignOutAsync();
    // The one shared credential, made on first need. One request at a time
    // reaches the sign-in service; callers waiting behind it get the same one.
    OwnedTask<std::shared_ptr<TokenCredential>> GetCredentialAsync(std::stop_token token);
    OwnedTask<void> ForgetCredentialAsync(std::stop_token token);

    // Up to two upper-case initials of a user name, or none.
    static std::optional<QString> InitialsOf(const std::optional<QString>& userName);

signals:
    void isSignedInChanged();
    void accountTextChanged();
    void initialsChanged();
    void photoChanged();
    void userNameChanged();
    void tenantTextChanged();
    void usesAzureCliChanged();

private:
    QString InitialsText() const { return initials_.value_or(QString()); }
    QByteArray PhotoBytes() const { return photo_.value_or(QByteArray()); }
    QString UserNameText() const { return userName_.value_or(QString()); }
    QString TenantTextValue() const { return tenantText_.value_or(QString()); }
    bool HasTenantText() const { return tenantText_.has_value(); }

    // The browser sign-in under the credential lock.
    OwnedTask<void> SignInLockedAsync(std::stop_token token);
    void SetSignedIn(const QString& accountText, const std::optional<SignInAccount>& account);
    void SetSignedOut();
    OwnedTask<void> LoadPhotoAsync(std::optional<QString> tenantId);
    void SetPhoto(std::optional<QByteArray> photo);

    std::shared_ptr<ISignInService> signIn_;
    SettingsStore& settings_;
    std::shared_ptr<IProfilePhotoService> photos_;
    async::AsyncLock credentialLock_;
    std::shared_ptr<TokenCredential> credential_;
    int photoGeneration_ = 0;

    bool signedIn_ = false;
    QString accountText_ = kNotSignedIn;
    std::optional<QString> initials_;
    std::optional<QByteArray> photo_;
    std::optional<QString> userName_;
    std::optional<QString> tenantText_;
};

} // namespace quillmar::desktop
