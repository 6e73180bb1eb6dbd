#include "core/signin/token_cache.h"

#include "base/json.h"
#include "core/signin/token_credential.h"

#include <QDateTime>

namespace quillmar {

namespace {

constexpr qsizetype kMaxCacheBytes = 1024 * 1024;
constexpr std::size_t kMaxTokensPerAccount = 32;

qint64 NowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

} // namespace

TokenCache::TokenCache(std::shared_ptr<ISecretStore> store, QString name) : store_(std::move(store)), name_(std::move(name)) {
    if (!store_) throw ArgumentMissingError(QStringLiteral("store"));
}

QString TokenCache::Key() const { return QStringLiteral("entra-token-cache:") + name_; }

TokenCache::Accounts TokenCache::Read() const {
    const std::optional<QString> text = store_->Get(Key());
    if (!text) return {};
    // A cache that cannot be read is as good as empty: it only costs a sign-in.
    try {
        const json::Value document = json::Parse(text->toUtf8(), json::ParseOptions::Strict(kMaxCacheBytes));
        const json::Node root(document);
        Accounts accounts;
        const auto list = root.FindValue(u"accounts");
        if (!list) return {};
        for (const auto& [id, entry] : list->Members()) {
            Account account;
            if (auto refresh = entry.FindValue(u"refreshToken")) account.refreshToken = refresh->AsString();
            if (auto tokens = entry.FindValue(u"accessTokens")) {
                for (const json::Node& item : tokens->Items()) {
                    CachedToken token;
                    token.tenantId = item.FindValue(u"tenantId") ? item.FindValue(u"tenantId")->AsString() : QString();
                    token.scopes = item.FindValue(u"scopes") ? item.FindValue(u"scopes")->AsString() : QString();
                    token.token = item.FindValue(u"token") ? item.FindValue(u"token")->AsString() : QString();
                    token.expiresOn = item.FindValue(u"expiresOn") ? item.FindValue(u"expiresOn")->AsInt64() : 0;
                    account.accessTokens.push_back(std::move(token));
                }
            }
            accounts.emplace_back(id, std::move(account));
        }
        return accounts;
    } catch (const JsonError&) {
        return {};
    }
}

void TokenCache::Write(const Accounts& accounts) {
    json::Value list = json::Value::MakeObject();
    for (const auto& [id, account] : accounts) {
        json::Value tokens = json::Value::MakeArray();
        for (const CachedToken& token : account.accessTokens) {
            json::Value item = json::Value::MakeObject();
            item.Add(QStringLiteral("tenantId"), token.tenantId);
            item.Add(QStringLiteral("scopes"), token.scopes);
            item.Add(QStringLiteral("token"), token.token);
            item.Add(QStringLiteral("expiresOn"), token.expiresOn);
            tokens.Append(std::move(item));
        }
        json::Value entry = json::Value::MakeObject();
        entry.Add(QStringLiteral("refreshToken"), account.refreshToken);
        entry.Add(QStringLiteral("accessTokens"), std::move(tokens));
        list.Add(id, std::move(entry));
    }
    json::Value document = json::Value::MakeObject();
    document.Add(QStringLiteral("version"), 1);
    document.Add(QStringLiteral("accounts"), std::move(list));
    try {
        store_->Set(Key(), QString::fromUtf8(json::Write(document)));
    } catch (...) {
        throw TokenCachePersistenceError(QStringLiteral("The token cache \"%1\" could not be saved.").arg(name_),
                                         std::current_exception());
    }
}

void TokenCache::VerifyPersistence() {
    const bool existed = store_->Get(Key()).has_value();
    Write(Read());
    // A probe of an empty cache leaves nothing behind.
    if (!existed) store_->Remove(Key());
}

std::optional<TokenCache::Account> TokenCache::Find(const QString& homeAccountId) const {
    for (auto& [id, account] : Read())
        if (id == homeAccountId) return account;
    return std::nullopt;
}

void TokenCache::Put(const QString& homeAccountId, Account account) {
    const qint64 now = NowSeconds();
    std::erase_if(account.accessTokens, [now](const CachedToken& token) { return token.expiresOn <= now; });
    if (account.accessTokens.size() > kMaxTokensPerAccount)
        account.accessTokens.erase(account.accessTokens.begin(),
                                   account.accessTokens.end() - static_cast<std::ptrdiff_t>(kMaxTokensPerAccount));
    Accounts accounts = Read();
    std::erase_if(accounts, [&](const auto& entry) { return entry.first == homeAccountId; });
    accounts.emplace_back(homeAccountId, std::move(account));
    Write(accounts);
}

bool TokenCache::Update(const QString& homeAccountId, Account account) {
    if (!Find(homeAccountId)) return false;
    Put(homeAccountId, std::move(account));
    return true;
}

bool TokenCache::Remove(const QString& homeAccountId) {
    Accounts accounts = Read();
    const auto removed = std::erase_if(accounts, [&](const auto& entry) { return entry.first == homeAccountId; });
    if (removed == 0) return false;
    try {
        if (accounts.empty()) return store_->Remove(Key());
        Write(accounts);
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace quillmar
