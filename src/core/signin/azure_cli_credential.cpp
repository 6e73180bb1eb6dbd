#include "core/signin/azure_cli_credential.h"

#include "base/async.h"
#include "base/json.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace quillmar {

namespace {

constexpr qsizetype kMaxOutputBytes = 1024 * 1024;

QString Trimmed(const QByteArray& bytes) { return QString::fromUtf8(bytes.left(4000)).trimmed(); }

} // namespace

AzureCliCredential::AzureCliCredential(AzureCliCredentialOptions options) : options_(std::move(options)) {
    if (options_.processTimeout <= std::chrono::milliseconds(0))
        throw ArgumentOutOfRangeError(QStringLiteral("The process time-out must be positive."),
                                      QStringLiteral("ProcessTimeout"));
    if (options_.tenantId && !options_.tenantId->trimmed().isEmpty() && !tenants::IsValidTenantId(options_.tenantId->trimmed()))
        throw ArgumentError(QStringLiteral("A tenant id holds only letters, digits, '.' and '-'."), QStringLiteral("TenantId"));
}

QStringList AzureCliCredential::ArgumentsFor(const TokenRequest& request) const {
    const QString resource = scopes::ResourceOf(request.scopes);
    const auto tenant = tenants::Resolve(options_.tenantId, request.tenantId, options_.additionallyAllowedTenants);
    QStringList arguments{QStringLiteral("account"), QStringLiteral("get-access-token"), QStringLiteral("--output"),
                          QStringLiteral("json"), QStringLiteral("--resource"), resource};
    if (tenant) arguments << QStringLiteral("--tenant") << *tenant;
    return arguments;
}

AccessToken AzureCliCredential::ParseAnswer(const QByteArray& output) {
    try {
        const json::Value document = json::Parse(output, json::ParseOptions::Strict(kMaxOutputBytes));
        const json::Node root(document);
        const auto token = root.FindValue(u"accessToken");
        if (!token || token->AsString().isEmpty()) root.Fail(QStringLiteral("no accessToken"));
        if (const auto expires = root.FindValue(u"expires_on")) {
            const qint64 seconds = expires->kind() == json::Kind::String ? expires->AsString().toLongLong() : expires->AsInt64();
            // Past the last second a date can hold is no usable expiry (and
            // would overflow as milliseconds).
            constexpr qint64 kLastSecond = (DateTime::MaxTicks - DateTime::UnixEpochTicks) / TimeSpan::TicksPerSecond;
            if (seconds > kLastSecond) root.Fail(QStringLiteral("expires_on out of range"));
            if (seconds > 0)
                return AccessToken{token->AsString(), DateTimeOffset(DateTime::FromUnixMilliseconds(seconds * 1000), 0)};
        }
        if (const auto expires = root.FindValue(u"expiresOn")) {
            // "2024-05-01 13:45:10.123456", the machine's local time.
            QString text = expires->AsString();
            text.replace(u' ', u'T');
            if (const auto local = DateTime::ParseIso(text))
                return AccessToken{token->AsString(), DateTimeOffset::FromDateTime(local->WithKind(DateTimeKind::Local))};
        }
        root.Fail(QStringLiteral("no expiry"));
    } catch (const JsonError&) {
        throw AuthenticationFailedError(QStringLiteral("Azure CLI gave an answer without a usable token."),
                                        std::current_exception());
    }
}

QCoro::Task<AccessToken> AzureCliCredential::GetTokenAsync(TokenRequest request, std::stop_token token) {
    const QStringList arguments = ArgumentsFor(request);
    const std::chrono::milliseconds limit = options_.processTimeout;
    const QString program = QFileInfo(options_.program).isAbsolute() ? options_.program
                                                                      : QStandardPaths::findExecutable(options_.program);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        throw CredentialUnavailableError(QStringLiteral("Azure CLI not installed: \"az\" was not found on PATH."));

    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(QDir::homePath());
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    try {
        co_await async::Wait(process.get(), token, limit);
    } catch (const TimeoutError&) {
        throw AuthenticationFailedError(TimeoutText(), std::current_exception());
    }
    if (process->error() == QProcess::FailedToStart)
        throw CredentialUnavailableError(QStringLiteral("Azure CLI could not be started: %1").arg(process->errorString()));
    const QByteArray output = process->readAllStandardOutput();
    const QString errors = Trimmed(process->readAllStandardError());
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        if (errors.contains(QStringLiteral("az login")) || errors.contains(QStringLiteral("az account set")))
            throw CredentialUnavailableError(
                QStringLiteral("Azure CLI is not signed in. Run 'az login' to set up an account."));
        if (process->exitCode() == 127)
            throw CredentialUnavailableError(QStringLiteral("Azure CLI not installed: \"az\" could not be run."));
        throw AuthenticationFailedError(QStringLiteral("Azure CLI could not get a token: ") +
                                        (errors.isEmpty() ? QStringLiteral("exit code %1").arg(process->exitCode()) : errors));
    }
    if (output.size() > kMaxOutputBytes)
        throw AuthenticationFailedError(QStringLiteral("Azure CLI gave an answer without a usable token."));
    co_return ParseAnswer(output);
}

} // namespace quillmar
