#pragma once

#include "core/secrets.h"
#include "core/signin/entra_options.h"

#include "local_http_server.h"
#include "memory_secret_store.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace quillmar::test {

// A local Entra authority: the authorize endpoint answers with a redirect
// carrying a one-time code, and the token endpoint checks the code, its
// redirect address and PKCE verifier, and hands out access and refresh tokens
// (refresh tokens rotate on use). Tenants are served under their own paths.
class FakeEntra {
public:
    static constexpr const char* kClientId = "11111111-2222-3333-4444-555555555555";
    QString user = QStringLiteral("ada@contoso.example");
    QString homeTenant = QStringLiteral("72f988bf-0000-0000-0000-000000000001");
    QString objectId = QStringLiteral("9d3c5c2e-0000-0000-0000-00000000abcd");
    qint64 expiresIn = 3600;
    // When set, the authorize endpoint sends the browser back with this error.
    QString refuseWith;

    LocalHttpServer server;
    int tokenRequests = 0;
    std::vector<QUrlQuery> tokenForms;
    std::vector<QUrlQuery> authorizeQueries;
    std::set<QString> validRefreshTokens;

    FakeEntra() {
        for (const QString& tenant : {QStringLiteral("organizations"), homeTenant, QStringLiteral("other-tenant")}) {
            server.Route(u'/' + tenant + QStringLiteral("/oauth2/v2.0/authorize"),
                         [this](const HttpExchange& e) { return Authorize(e); });
            server.Route(u'/' + tenant + QStringLiteral("/oauth2/v2.0/token"),
                         [this, tenant](const HttpExchange& e) { return Token(e, tenant); });
        }
    }

    EntraOptions Options() const {
        EntraOptions options;
        options.authorityHost = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.Port()));
        options.clientId = QString::fromLatin1(kClientId);
        return options;
    }

    HttpAnswer Authorize(const HttpExchange& e) {
        const QUrlQuery& q = e.query;
        authorizeQueries.push_back(q);
        const QString redirect = QUrl::fromPercentEncoding(q.queryItemValue("redirect_uri", QUrl::FullyEncoded).toUtf8());
        if (q.queryItemValue("client_id") != kClientId || q.queryItemValue("response_type") != "code" ||
            q.queryItemValue("code_challenge_method") != "S256" || !redirect.startsWith("http://localhost:"))
            return HttpAnswer::Status(400, "bad authorize request");
        QUrl back(redirect);
        QUrlQuery answer;
        if (!refuseWith.isEmpty()) {
            answer.addQueryItem("error", refuseWith);
            answer.addQueryItem("error_description", "AADSTS65004: User declined to consent.");
        } else {
            const QString code = QStringLiteral("code-%1").arg(++codeCounter_);
            codes_[code] = {QString::fromLatin1(q.queryItemValue("code_challenge").toLatin1()), redirect};
            answer.addQueryItem("code", code);
        }
        answer.addQueryItem("state", QUrl::fromPercentEncoding(q.queryItemValue("state", QUrl::FullyEncoded).toUtf8()));
        back.setQuery(answer);
        return HttpAnswer::Redirect(back);
    }

    HttpAnswer Token(const HttpExchange& e, const QString& tenant) {
        ++tokenRequests;
        const QUrlQuery form = e.Form();
        tokenForms.push_back(form);
        if (form.queryItemValue("client_id") != kClientId) return Refuse("invalid_client");
        const QString grant = form.queryItemValue("grant_type");
        if (grant == "authorization_code") {
            const auto found = codes_.find(form.queryItemValue("code", QUrl::FullyDecoded));
            if (found == codes_.end()) return Refuse("invalid_grant");
            const auto [challenge, redirect] = found->second;
            codes_.erase(found);
            const QByteArray verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded).toLatin1();
            const QByteArray expected = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            if (expected != challenge.toLatin1() || form.queryItemValue("redirect_uri", QUrl::FullyDecoded) != redirect)
                return Refuse("invalid_grant");
            return Issue(tenant == "organizations" ? homeTenant : tenant);
        }
        if (grant == "refresh_token") {
            const QString refresh = form.queryItemValue("refresh_token", QUrl::FullyDecoded);
            if (!validRefreshTokens.erase(refresh)) return Refuse("invalid_grant");
            return Issue(tenant);
        }
        return Refuse("unsupported_grant_type");
    }

    static QByteArray Segment(const QByteArray& json) {
        return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }

    QString LastAccessToken() const { return lastAccessToken_; }

private:
    HttpAnswer Refuse(const QString& error) {
        return HttpAnswer::Json(QStringLiteral(R"({"error":"%1","error_description":"AADSTS70000: refused.\r\nTrace ID: 1"})")
                                    .arg(error)
                                    .toUtf8(),
                                400);
    }

    HttpAnswer Issue(const QString& tenant) {
        const int n = ++issued_;
        lastAccessToken_ = QStringLiteral("access-%1-%2").arg(tenant).arg(n);
        const QString refresh = QStringLiteral("refresh-%1").arg(n);
        validRefreshTokens.insert(refresh);
        const QByteArray claims = QStringLiteral(R"({"preferred_username":"%1","tid":"%2","oid":"%3"})")
                                      .arg(user, homeTenant, objectId)
                                      .toUtf8();
        const QByteArray info = QStringLiteral(R"({"uid":"%1","utid":"%2"})").arg(objectId, homeTenant).toUtf8();
        const QByteArray body = QStringLiteral(R"({"token_type":"Bearer","expires_in":%1,"access_token":"%2",)"
                                               R"("refresh_token":"%3","id_token":"%4","client_info":"%5"})")
                                    .arg(expiresIn)
                                    .arg(lastAccessToken_, refresh,
                                         QString::fromLatin1(Segment(R"({"alg":"none"})") + '.' + Segment(claims) + ".sig"),
                                         QString::fromLatin1(Segment(info)))
                                    .toUtf8();
        return HttpAnswer::Json(body);
    }

    struct Pending {
        QString challenge;
        QString redirect;
    };
    std::map<QString, Pending> codes_;
    int codeCounter_ = 0;
    int issued_ = 0;
    QString lastAccessToken_;
};

// Stands in for the system browser: loads the authorize address, and follows
// the authority's redirect to the loopback listener (as a browser would).
class TestBrowser {
public:
    std::vector<QUrl> opened;
    int loopbackStatus = 0;
    QByteArray loopbackPage;

    // The launcher to give the sign-in.
    std::function<bool(const QUrl&)> Launcher() {
        return [this](const QUrl& url) {
            opened.push_back(url);
            Load(url, 0);
            return true;
        };
    }

private:
    void Load(QUrl url, int hops) {
        // localhost is 127.0.0.1 here; the listener binds nowhere else.
        if (url.host() == QLatin1String("localhost")) url.setHost(QStringLiteral("127.0.0.1"));
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = manager_.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, hops] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (status >= 300 && status < 400 && location.isValid() && hops < 5) {
                Load(reply->url().resolved(location), hops + 1);
                return;
            }
            loopbackStatus = status;
            loopbackPage = reply->readAll();
        });
    }

    QNetworkAccessManager manager_;
};

} // namespace quillmar::test
