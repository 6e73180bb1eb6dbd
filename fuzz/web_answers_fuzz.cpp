// Answers from outside that the core's web services read: the version feed,
// the Azure CLI's token answer and a saved sign-in record. None may crash,
// and a feed that is read must give a latest version.
#include "core/signin/authentication_record.h"
#include "core/signin/azure_cli_credential.h"
#include "core/update_client.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto result = quillmar::UpdateClient::ReadAnswer(200, bytes, QStringLiteral("1.0.0"));
    if (result.Ok != result.Latest.has_value() || result.Ok == result.Problem.has_value()) std::abort();
    try {
        quillmar::AzureCliCredential::ParseAnswer(bytes);
    } catch (const quillmar::AuthenticationFailedError&) {
    }
    try {
        quillmar::AuthenticationRecord::FromJson(bytes);
    } catch (const quillmar::Error&) {
    }
    return 0;
}
