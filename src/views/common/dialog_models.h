#pragma once

#include "views/common/dialog_records.h"
#include "views/common/monitor_windows.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// What the password, secret, server and project windows decide: the
// windows only lay out their boxes and hand what was typed to these.
namespace quillmar::views {

// The password window's question.
class PasswordDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString heading READ Heading CONSTANT FINAL)
    Q_PROPERTY(QString reason READ Reason CONSTANT FINAL)
    Q_PROPERTY(bool hasReason READ HasReason CONSTANT FINAL)
    Q_PROPERTY(QString problem READ Problem NOTIFY problemChanged FINAL)
    Q_PROPERTY(bool hasProblem READ HasProblem NOTIFY problemChanged FINAL)

public:
    // `name` is what the project calls the server, `server` its address.
    PasswordDialog(QString name, QString server, QString user, std::optional<QString> reason,
                   QObject* parent = nullptr);

    // The server as the user knows it, by its name with its address beside
    // it; by its address alone when it has no other name.
    QString Heading() const;
    QString Reason() const { return reason_.value_or(QString()); }
    // Shown only when not blank.
    bool HasReason() const { return reason_ && !reason_->trimmed().isEmpty(); }
    // Why OK did not close the window.
    const QString& Problem() const { return problem_; }
    bool HasProblem() const { return !problem_.isEmpty(); }

    // OK: an empty password sends the focus back to its box and says why
    // nothing happened; any other (blanks too) is the answer, and the
    // window closes.
    Q_INVOKABLE void ok(const QString& password, bool remember);
    const std::optional<SqlPasswordAnswer>& Result() const { return result_; }

    static QString EmptyText() { return QStringLiteral("Type the password, then press OK."); }

signals:
    void focusPassword();
    void accepted();
    void problemChanged();

private:
    QString name_;
    QString server_;
    QString user_;
    std::optional<QString> reason_;
    QString problem_;
    std::optional<SqlPasswordAnswer> result_;
};

// The secret window's question.
class SecretDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString heading READ Heading CONSTANT FINAL)
    Q_PROPERTY(QString prompt READ Prompt CONSTANT FINAL)

public:
    SecretDialog(QString heading, QString prompt, QObject* parent = nullptr);

    const QString& Heading() const { return heading_; }
    const QString& Prompt() const { return prompt_; }

    // Save: a blank secret only sends the focus back; any other is the
    // answer as typed, blanks around it kept.
    Q_INVOKABLE void ok(const QString& secret);
    const std::optional<QString>& Result() const { return result_; }

signals:
    void focusSecret();
    void accepted();

private:
    QString heading_;
    QString prompt_;
    std::optional<QString> result_;
};

// The sign-in list and problem line that the server and project windows share.
class ServerForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QStringList signInChoices READ SignInChoices CONSTANT FINAL)
    Q_PROPERTY(int signInIndex READ SignInIndex WRITE SetSignInIndex NOTIFY signInIndexChanged FINAL)
    Q_PROPERTY(bool showsUser READ ShowsUser NOTIFY signInIndexChanged FINAL)
    Q_PROPERTY(bool showsClient READ ShowsClient NOTIFY signInIndexChanged FINAL)
    Q_PROPERTY(QString problem READ Problem NOTIFY problemChanged FINAL)
    Q_PROPERTY(bool hasProblem READ HasProblem NOTIFY problemChanged FINAL)
    Q_PROPERTY(QString serverExamples READ ServerExamples CONSTANT FINAL)

public:
    // The placeholder of the server box: what may be typed there.
    static inline const QString kServerExamples =
        QStringLiteral("Such as sql01, sql01\\SALES, sql01,1433 or shop.database.windows.net");

    explicit ServerForm(QObject* parent = nullptr);
    QString ServerExamples() const { return kServerExamples; }

    // The four entries in the list's order: Windows, Entra, a SQL login,
    // a managed identity.
    static QStringList SignInChoices();
    // The sign-in at a position of the list; below 0 counts as 0, above 3 as 3.
    static project::MonitorSignIn SignInAt(int position);

    int SignInIndex() const { return signInIndex_; }
    void SetSignInIndex(int index);
    project::MonitorSignIn SignIn() const { return SignInAt(signInIndex_); }
    bool ShowsUser() const { return SignIn() == project::MonitorSignIn::SqlLogin; }
    bool ShowsClient() const { return SignIn() == project::MonitorSignIn::ManagedIdentity; }
    const QString& Problem() const { return problem_; }
    bool HasProblem() const { return !problem_.isEmpty(); }

signals:
    void signInIndexChanged();
    void problemChanged();
    void accepted();

protected:
    void SetProblem(const QString& problem);

private:
    int signInIndex_ = 0;
    QString problem_;
};

// The server window: one server to watch, or the history store in store
// mode (no name or group, a database to keep the history in).
class ServerDialog : public quillmar::views::ServerForm {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString heading READ Heading CONSTANT FINAL)
    Q_PROPERTY(bool storeMode READ StoreMode CONSTANT FINAL)

public:
    static inline const QString kFallbackProblem = QStringLiteral("Type the server's name.");
    static inline const QString kDefaultDatabase = QStringLiteral("QuillmarMonitor");

    // No check: OK shows only the fallback problem.
    explicit ServerDialog(QString heading = QString(), bool storeMode = false, ServerCheck check = {},
                          QObject* parent = nullptr);

    const QString& Heading() const { return heading_; }
    bool StoreMode() const { return storeMode_; }

    // OK: the fields go to the check; an accepted server closes the window,
    // anything else shows the problem (or the fallback text).
    Q_INVOKABLE void ok(const QString& name, const QString& server, const QString& database, const QString& user,
                        const QString& clientId, bool trustServerCertificate, const QString& group);
    const std::optional<project::WatchedServer>& Result() const { return result_; }

private:
    QString heading_;
    bool storeMode_;
    ServerCheck check_;
    std::optional<project::WatchedServer> result_;
};

// The new-project window: the project's name, its first server and whether
// a history store is picked next.
class ProjectDialog : public quillmar::views::ServerForm {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")

public:
    static inline const QString kFallbackProblem = QStringLiteral("Type the project's name and the server.");

    explicit ProjectDialog(ProjectCheck check = {}, QObject* parent = nullptr);

    Q_INVOKABLE void ok(const QString& project, const QString& name, const QString& server, const QString& user,
                        const QString& clientId, bool trustServerCertificate, const QString& group, bool withStore);
    const std::optional<NewProject>& Result() const { return result_; }

private:
    ProjectCheck check_;
    std::optional<NewProject> result_;
};

} // namespace quillmar::views
