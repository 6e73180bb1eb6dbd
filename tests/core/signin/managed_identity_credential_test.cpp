#include "core/signin/managed_identity_credential.h"

#include "local_http_server.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;

namespace {

AccessToken Ask(ManagedIdentityCredential& credential) {
    return test::RunTask(credential.GetTokenAsync({{"https://database.windows.net/.default"}, QString("ignored")}, {}), 10s);
}

ManagedIdentityOptions Local(LocalHttpServer& server) {
    ManagedIdentityOptions options;
    options.metadataAddress = server.Url("/metadata/identity/oauth2/token");
    options.http = std::make_shared<HttpClient>(5s);
    return options;
}

} // namespace

TEST(ManagedIdentity, AsksTheMetadataService) {
    LocalHttpServer server;
    server.Route("/metadata/identity/oauth2/token",
                 HttpAnswer::Json(R"({"access_token":"mi-token","expires_on":"1893492000","resource":"x","token_type":"Bearer"})"));
    auto options = Local(server);
    options.clientId = QString("0c1d9c6e-1111-2222-3333-444444444444");
    ManagedIdentityCredential credential(options);
    const AccessToken token = Ask(credential);
    EXPECT_EQ(token.token, "mi-token");
    EXPECT_EQ(token.expiresOn.UtcDateTime(), DateTime::FromParts(2030, 1, 1, 10, 0, 0, 0, DateTimeKind::Utc));
    const auto& request = server.Requests().at(0);
    EXPECT_EQ(request.Header("Metadata"), "true");
    EXPECT_EQ(request.query.queryItemValue("api-version"), "2018-02-01");
    EXPECT_EQ(request.query.queryItemValue("resource", QUrl::FullyDecoded), "https://database.windows.net");
    EXPECT_EQ(request.query.queryItemValue("client_id"), "0c1d9c6e-1111-2222-3333-444444444444");
}

TEST(ManagedIdentity, AsksTheAppServiceEndpointFromTheEnvironment) {
    LocalHttpServer server;
    server.Route("/msi/token", HttpAnswer::Json(R"({"access_token":"app-token","expires_on":1893492000})"));
    qputenv("IDENTITY_ENDPOINT", server.Url("/msi/token").toEncoded());
    qputenv("IDENTITY_HEADER", "header-secret");
    auto options = ManagedIdentityOptions::FromEnvironment();
    qunsetenv("IDENTITY_ENDPOINT");
    qunsetenv("IDENTITY_HEADER");
    options.metadataAddress = QUrl("http://127.0.0.1:1/never");
    ManagedIdentityCredential credential(options);
    EXPECT_EQ(Ask(credential).token, "app-token");
    const auto& request = server.Requests().at(0);
    EXPECT_EQ(request.Header("X-IDENTITY-HEADER"), "header-secret");
    EXPECT_EQ(request.query.queryItemValue("api-version"), "2019-08-01");
    EXPECT_FALSE(request.query.hasQueryItem("client_id"));
}

TEST(ManagedIdentity, FailuresByKind) {
    LocalHttpServer server;
    const QString path = "/metadata/identity/oauth2/token";
    server.Queue(path, {HttpAnswer::Json(R"({"error":"invalid_request","error_description":"Identity not found"})", 400),
                        HttpAnswer::Json(R"({"error":"boom"})", 500), HttpAnswer::Json(R"({"access_token":""})"),
                        HttpAnswer::Status(200, "not json")});
    ManagedIdentityCredential credential(Local(server));
    EXPECT_THROW(Ask(credential), CredentialUnavailableError);
    try {
        Ask(credential);
        FAIL();
    } catch (const CredentialUnavailableError&) {
        FAIL() << "a server error is not an unavailable identity";
    } catch (const AuthenticationFailedError& e) {
        EXPECT_EQ(e.Message(), "The managed identity endpoint answered with status 500: boom");
    }
    EXPECT_THROW(Ask(credential), AuthenticationFailedError);
    EXPECT_THROW(Ask(credential), AuthenticationFailedError);
    server.Close();
    EXPECT_THROW(Ask(credential), CredentialUnavailableError);
}
