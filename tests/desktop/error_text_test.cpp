#include "desktop/error_text.h"

#include <gtest/gtest.h>

namespace quillmar::desktop {
namespace {

struct ShortCase {
    const char* name;
    bool azure;
    const char16_t* message;
    const char16_t* expected;
};

class ErrorTextShort : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ErrorTextShort, GivesTheLineToShow) {
    const ShortCase& c = GetParam();
    const QString message = QString::fromUtf16(c.message);
    const QString shown = c.azure ? ErrorText::Short(AzureRequestFailedError(message, 403))
                                  : ErrorText::Short(InvalidOperationError(message));
    EXPECT_EQ(shown, QString::fromUtf16(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTextShort,
    ::testing::Values(
        ShortCase{"OrdinaryKeepsEveryLine", false, u"First line\r\nSecond line\nThird", u"First line\r\nSecond line\nThird"},
        ShortCase{"AzureFirstLine", true, u"  Service request failed.\r\nStatus: 500\nContent: x", u"Service request failed."},
        ShortCase{"AzureStartingWithABlankLine", true, u"\r\nStatus: 500", u""},
        ShortCase{"FirewallWithAddress", true,
                  u"Forbidden\nStatus: 403\nErrorCode: ForbiddenByFirewall\nClient address: 203.0.113.7 \nCaller: x",
                  u"The vault's firewall blocks your address 203.0.113.7. Add it under the vault's Networking, or use an "
                  u"allowed network."},
        ShortCase{"FirewallWithoutAddress", true, u"Forbidden\nErrorCode: ForbiddenByFirewall",
                  u"The vault's firewall blocks your network. Add your address under the vault's Networking, or use an "
                  u"allowed network."},
        ShortCase{"FirewallAddressPrefixInOtherCase", true, u"ForbiddenByFirewall\nclient address: 203.0.113.7",
                  u"The vault's firewall blocks your network. Add your address under the vault's Networking, or use an "
                  u"allowed network."},
        ShortCase{"FirewallWordNotInAnOrdinaryFailure", false, u"ForbiddenByFirewall\nClient address: 1.2.3.4",
                  u"ForbiddenByFirewall\nClient address: 1.2.3.4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorText, AnyExceptionGivesItsMessage) {
    EXPECT_EQ(ErrorText::Short(std::make_exception_ptr(std::runtime_error("plain"))), QStringLiteral("plain"));
}

} // namespace
} // namespace quillmar::desktop
