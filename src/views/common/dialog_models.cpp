#include "views/common/dialog_models.h"

#include <algorithm>
#include <array>

namespace quillmar::views {

using project::MonitorSignIn;

PasswordDialog::PasswordDialog(QString name, QString server, QString user, std::optional<QString> reason,
                               QObject* parent)
    : QObject(parent),
      name_(std::move(name)),
      server_(std::move(server)),
      user_(std::move(user)),
      reason_(std::move(reason)) {}

QString PasswordDialog::Heading() const {
    const QString name = name_.trimmed();
    QString where = server_;
    if (!name.isEmpty() && name.compare(server_.trimmed(), Qt::CaseInsensitive) != 0)
        where = name + QStringLiteral(" (") + server_ + u')';
    return QStringLiteral("Password for ") + user_ + QStringLiteral(" on ") + where;
}

void PasswordDialog::ok(const QString& password, bool remember) {
    if (password.isEmpty()) {
        if (problem_ != EmptyText()) {
            problem_ = EmptyText();
            emit problemChanged();
        }
        emit focusPassword();
        return;
    }
    result_ = SqlPasswordAnswer{password, remember};
    emit accepted();
}

SecretDialog::SecretDialog(QString heading, QString prompt, QObject* parent)
    : QObject(parent), heading_(std::move(heading)), prompt_(std::move(prompt)) {}

void SecretDialog::ok(const QString& secret) {
    if (secret.trimmed().isEmpty()) {
        emit focusSecret();
        return;
    }
    result_ = secret;
    emit accepted();
}

ServerForm::ServerForm(QObject* parent) : QObject(parent) {}

QStringList ServerForm::SignInChoices() {
    return {QStringLiteral("Windows: the account SQL Keldmoor runs as"), QStringLiteral("Entra: your Quillmar account"),
            QStringLiteral("A SQL login"), QStringLiteral("Azure managed identity, for a collector in Azure")};
}

MonitorSignIn ServerForm::SignInAt(int position) {
    static constexpr std::array<MonitorSignIn, 4> kByPosition{MonitorSignIn::Windows, MonitorSignIn::Entra,
                                                              MonitorSignIn::SqlLogin, MonitorSignIn::ManagedIdentity};
    return kByPosition[static_cast<std::size_t>(std::clamp(position, 0, 3))];
}

void ServerForm::SetSignInIndex(int index) {
    if (signInIndex_ == index) return;
    signInIndex_ = index;
    emit signInIndexChanged();
}

void ServerForm::SetProblem(const QString& problem) {
    if (problem_ == problem) return;
    problem_ = problem;
    emit problemChanged();
}

ServerDialog::ServerDialog(QString heading, bool storeMode, ServerCheck check, QObject* parent)
    : ServerForm(parent), heading_(std::move(heading)), storeMode_(storeMode), check_(std::move(check)) {}

void ServerDialog::ok(const QString& name, const QString& server, const QString& database, const QString& user,
                      const QString& clientId, bool trustServerCertificate, const QString& group) {
    const ServerFields fields{name,     server,   storeMode_ ? database : QString(), SignIn(), user,
                              clientId, trustServerCertificate, storeMode_ ? QString() : group};
    const ServerFieldsCheck answer = check_ ? check_(fields) : ServerFieldsCheck{};
    if (answer.Server) {
        result_ = answer.Server;
        emit accepted();
        return;
    }
    SetProblem(answer.Problem.value_or(kFallbackProblem));
}

ProjectDialog::ProjectDialog(ProjectCheck check, QObject* parent) : ServerForm(parent), check_(std::move(check)) {}

void ProjectDialog::ok(const QString& project, const QString& name, const QString& server, const QString& user,
                       const QString& clientId, bool trustServerCertificate, const QString& group, bool withStore) {
    const ServerFields fields{name, server, QString(), SignIn(), user, clientId, trustServerCertificate, group};
    const ProjectFieldsCheck answer = check_ ? check_(ProjectFields{project, fields, withStore}) : ProjectFieldsCheck{};
    if (answer.Project) {
        result_ = answer.Project;
        emit accepted();
        return;
    }
    SetProblem(answer.Problem.value_or(kFallbackProblem));
}

} // namespace quillmar::views

#include "moc_dialog_models.cpp"
