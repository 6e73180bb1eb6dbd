#include "sql/sql_service_impl.h"

#include "sql/io_session.h"
#include "sql/tds_session.h"

#include "core/diagnostics.h"
#include "base/errors.h"
#include "tds/errors.h"

#include <QElapsedTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quillmar::sql {
namespace {

const QString& Category() {
    static const QString category = QString::fromLatin1(SqlService::kLogCategory);
    return category;
}

// Elapsed whole milliseconds, halves away from zero.
QString Milliseconds(const QElapsedTimer& watch) {
    return QString::number(std::llround(double(watch.nsecsElapsed()) / 1e6));
}

// What a failed open's log line names before " failed: ".
QString FailedOpening(const SqlTarget& target, const QElapsedTimer& watch) {
    return QStringLiteral("Opening ") + SqlService::Describe(target) + QStringLiteral(" after ") + Milliseconds(watch) +
           QStringLiteral(" ms");
}

QString RefusedPasswordLine(const SqlTarget& target) {
    return QStringLiteral("Opening ") + SqlService::Describe(target) +
           QStringLiteral(": SQL Server refused the login's password (18456)");
}

QString OpenedLine(const SqlTarget& target, const QElapsedTimer& watch, const QString& version) {
    return QStringLiteral("Opened ") + SqlService::Describe(target) + QStringLiteral(" in ") + Milliseconds(watch) +
           QStringLiteral(" ms, SQL Server ") + version;
}

ArgumentOutOfRangeError UnknownSignIn(SqlSignIn signIn) {
    return ArgumentOutOfRangeError(QStringLiteral("%1 is not a way to sign in.").arg(static_cast<qint64>(signIn)),
                                   QStringLiteral("Target.SignIn"));
}

QString TrimSlashes(QString text, bool leading) {
    qsizetype start = 0;
    qsizetype end = text.size();
    if (leading)
        while (start < end && text[start] == u'/') ++start;
    while (end > start && text[end - 1] == u'/') --end;
    return text.mid(start, end - start);
}

// One scope, the resource without its trailing slashes followed by
// "/.default", in the authority's tenant.
TokenRequest RequestFor(const QString& resource, const QString& authority) {
    TokenRequest request;
    request.scopes.append(TrimSlashes(resource, false) + QStringLiteral("/.default"));
    request.tenantId = SqlService::TenantFromAuthority(authority);
    return request;
}

tds::AccessToken ForClient(const AccessToken& token) {
    return tds::AccessToken{tds::SecretText(token.token), token.expiresOn.UtcDateTime().ToQDateTime()};
}

// Hands a closed session's connection back to the pool, or closes it once
// the pool is gone.
TdsSession::Release ReleaseTo(const std::shared_ptr<SessionPool>& pool, SessionPoolKey key) {
    return [pool = std::weak_ptr<SessionPool>(pool), key = std::move(key)](std::unique_ptr<tds::Connection> connection) {
        if (const std::shared_ptr<SessionPool> alive = pool.lock())
            alive->Give(key, std::move(connection));
        else if (connection)
            CloseConnection(*connection, u"its pool was gone");
    };
}

// The callback run on the thread `home` lives on, whatever thread asks.
tds::AccessTokenCallback OnThread(tds::AccessTokenCallback callback, QObject* home) {
    return [callback = std::move(callback), home](QString resource, QString authority, std::stop_token stop) {
        std::function<QCoro::Task<tds::AccessToken>(std::stop_token)> ask =
            [callback, resource = std::move(resource), authority = std::move(authority)](std::stop_token relayed) {
                return callback(resource, authority, std::move(relayed));
            };
        return RunOn<tds::AccessToken>(home, std::move(ask), std::move(stop));
    };
}

} // namespace

SqlService::SqlService(std::shared_ptr<TokenCredential> credential, std::shared_ptr<SqlPasswords> passwords,
                       std::optional<SessionPoolOptions> pooling, std::shared_ptr<IoThreads> threads)
    : credential_(std::move(credential)), passwords_(passwords ? std::move(passwords) : SqlPasswords::Shared()),
      pooling_(pooling), threads_(std::move(threads)) {
    pools_.resize(threads_ ? size_t(threads_->Count()) : 1);
    // Without threads the pool runs on this thread, made now.
    if (!threads_ && pooling_) pools_[0] = std::make_shared<SessionPool>(*pooling_);
}

SqlService::~SqlService() {
    if (!threads_) return;
    // Each pool ends on the thread that runs its connections.
    for (size_t i = 0; i < pools_.size(); ++i)
        if (pools_[i]) threads_->Post(int(i), [pool = std::move(pools_[i])]() mutable { pool.reset(); });
}

std::shared_ptr<SessionPool> SqlService::PoolOn(int index) {
    if (!pooling_) return nullptr;
    std::lock_guard guard(poolsLock_);
    std::shared_ptr<SessionPool>& pool = pools_[size_t(index)];
    if (!pool) pool = std::make_shared<SessionPool>(*pooling_);
    return pool;
}

void SqlService::ClearPool() {
    std::lock_guard guard(poolsLock_);
    for (const std::shared_ptr<SessionPool>& pool : pools_)
        if (pool) pool->Clear();
}

void SqlService::ClearAllPools() { SessionPool::ClearAll(); }

int SqlService::PooledConnections() const {
    std::lock_guard guard(poolsLock_);
    int count = 0;
    for (const std::shared_ptr<SessionPool>& pool : pools_)
        if (pool) count += pool->IdleCount();
    return count;
}

QString SqlService::SignInFirstText() {
    return QStringLiteral("Sign in to Quillmar first. Entra sign-in to SQL and listing Azure databases need it.");
}

QString SqlService::UserNameNeededText() { return QStringLiteral("A SQL login needs a user name."); }

tds::ConnectionSettings SqlService::BuildConnectionString(const SqlTarget& target) {
    RequireText(target.Server, QStringLiteral("Target.Server"));
    RequireText(target.Database, QStringLiteral("Target.Database"));
    tds::ConnectionSettings settings;
    settings.dataSource = target.Server.trimmed();
    settings.initialCatalog = target.Database.trimmed();
    // Encryption needs no setting: the client always requires it.
    settings.trustServerCertificate = target.TrustServerCertificate;
    settings.integratedSecurity = target.SignIn == SqlSignIn::Windows;
    settings.applicationName = QString::fromLatin1(kApplicationName);
    settings.connectTimeout = std::chrono::seconds(kConnectTimeoutSeconds);
    return settings;
}

tds::LoginCredential SqlService::CreateLoginCredential(const SqlTarget& target) const {
    if (!target.UserName || target.UserName->trimmed().isEmpty())
        throw ArgumentError(UserNameNeededText(), QStringLiteral("Target"));
    std::optional<QString> password = passwords_->Get(target.Server, *target.UserName);
    if (!password) throw SqlPasswordRequiredException(target.Server, *target.UserName, false);
    tds::LoginCredential credential{target.UserName->trimmed(), tds::SecretText(*password)};
    // The password lives on in the credential's wiping buffer only: this
    // copy is overwritten before its memory goes back, when no other string
    // shares its text.
    if (password->isDetached()) std::fill(password->begin(), password->end(), QChar(u'\0'));
    return credential;
}

QCoro::Task<tds::AccessToken> SqlService::GetAccessTokenAsync(std::shared_ptr<TokenCredential> credential,
                                                              QString resource, QString authority,
                                                              std::stop_token token) {
    const AccessToken got = co_await credential->GetTokenAsync(RequestFor(resource, authority), std::move(token));
    co_return ForClient(got);
}

std::optional<QString> SqlService::TenantFromAuthority(const QString& authority) {
    if (authority.isEmpty()) return std::nullopt;
    const QUrl url(authority, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    const QString path = TrimSlashes(url.path(QUrl::FullyEncoded), true);
    const QString tenant = path.section(u'/', 0, 0);
    if (tenant.isEmpty() || tenant.compare(u"common", Qt::CaseInsensitive) == 0 ||
        tenant.compare(u"organizations", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return tenant;
}

const std::shared_ptr<TokenCredential>& SqlService::GetCredential() const {
    if (!credential_) throw InvalidOperationError(SignInFirstText());
    return credential_;
}

QString SqlService::Describe(const SqlTarget& target) {
    QString how;
    switch (target.SignIn) {
    case SqlSignIn::SqlLogin:
        how = QStringLiteral("a SQL login");
        break;
    case SqlSignIn::Windows:
        how = QStringLiteral("Windows sign-in");
        break;
    default:
        how = QStringLiteral("Entra");
        break;
    }
    return target.Database + QStringLiteral(" on ") + target.Server + QStringLiteral(" with ") + how +
           (target.TrustServerCertificate ? QStringLiteral(", trusting its certificate") : QString());
}

QCoro::Task<std::unique_ptr<ISqlSession>> SqlService::OpenAsync(SqlTarget target, std::stop_token token) {
    tds::ConnectionSettings settings = BuildConnectionString(target);
    std::optional<tds::LoginCredential> login;
    tds::AccessTokenCallback tokenCallback;
    switch (target.SignIn) {
    case SqlSignIn::Entra: {
        std::shared_ptr<TokenCredential> credential = GetCredential();
        tokenCallback = [credential](QString resource, QString authority, std::stop_token stop) {
            return GetAccessTokenAsync(credential, std::move(resource), std::move(authority), std::move(stop));
        };
        break;
    }
    case SqlSignIn::SqlLogin:
        login = CreateLoginCredential(target);
        break;
    case SqlSignIn::Windows:
        break;
    default:
        // Never guess a way to sign in from a number we do not know.
        throw UnknownSignIn(target.SignIn);
    }

    SessionPoolKey key;
    if (pooling_) {
        key.Server = settings.dataSource;
        key.Database = settings.initialCatalog;
        key.SignIn = target.SignIn;
        key.TrustServerCertificate = target.TrustServerCertificate;
        if (login) {
            key.UserName = login->userName;
            key.Password = login->password;
        }
        if (target.SignIn == SqlSignIn::Entra) key.Credential = GetCredential().get();
    }

    QElapsedTimer watch;
    watch.start();
    Opened opened;
    try {
        if (!threads_) {
            opened = co_await OpenHereAsync(0, std::move(key), std::move(settings), std::move(login),
                                            std::move(tokenCallback), token);
        } else {
            // The same server always meets the same thread, and so its
            // pooled connections.
            const int index = threads_->IndexFor(qHash(settings.dataSource));
            // The credential belongs to this thread: the token is asked for here.
            if (tokenCallback) tokenCallback = OnThread(std::move(tokenCallback), ThisThreadAnchor());
            Opened there = co_await RunOn<Opened>(
                threads_->Anchor(index),
                [&](std::stop_token relayed) {
                    return OpenHereAsync(index, std::move(key), std::move(settings), std::move(login),
                                         std::move(tokenCallback), std::move(relayed));
                },
                token);
            opened.pooled = there.pooled;
            opened.session = std::make_unique<IoSession>(std::move(there.session), threads_, index);
        }
    } catch (const tds::SqlServerError& error) {
        if (error.Number() != kLoginFailed || target.SignIn != SqlSignIn::SqlLogin) {
            DiagnosticLog::Error(Category(), FailedOpening(target, watch), error);
            throw;
        }
        DiagnosticLog::Write(Category(), RefusedPasswordLine(target));
        passwords_->Forget(target.Server, *target.UserName);
        throw SqlPasswordRequiredException(target.Server, *target.UserName, true, std::current_exception());
    } catch (...) {
        DiagnosticLog::Error(Category(), FailedOpening(target, watch), std::current_exception());
        throw;
    }
    if (!opened.pooled) DiagnosticLog::Write(Category(), OpenedLine(target, watch, opened.session->ServerVersion()));
    std::unique_ptr<ISqlSession> session = std::move(opened.session);
    co_return session;
}

QCoro::Task<SqlService::Opened> SqlService::OpenHereAsync(int index, SessionPoolKey key,
                                                          tds::ConnectionSettings settings,
                                                          std::optional<tds::LoginCredential> login,
                                                          tds::AccessTokenCallback accessToken, std::stop_token token) {
    Opened opened;
    TdsSession::Release release;
    if (const std::shared_ptr<SessionPool> pool = PoolOn(index)) {
        if (std::unique_ptr<tds::Connection> pooled = pool->Take(key)) {
            opened.session = std::make_unique<TdsSession>(std::move(pooled), ReleaseTo(pool, std::move(key)));
            opened.pooled = true;
            co_return opened;
        }
        release = ReleaseTo(pool, std::move(key));
    }
    std::unique_ptr<tds::Connection> connection =
        co_await tds::Connection::OpenAsync(std::move(settings), std::move(login), std::move(accessToken), token);
    opened.session = std::make_unique<TdsSession>(std::move(connection), std::move(release));
    co_return opened;
}

} // namespace quillmar::sql
