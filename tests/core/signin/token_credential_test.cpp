#include "core/signin/token_credential.h"

#include <gtest/gtest.h>

using namespace quillmar;

TEST(TenantRule, ResolvesAndRefuses) {
    const std::optional<QString> none;
    const QStringList noOthers, anyTenant{"*"}, listed{"t2"};
    struct Case {
        std::optional<QString> own, asked;
        QStringList allowed;
        std::optional<QString> expected; // none and `refused` false: the credential's default
        bool refused = false;
    } cases[] = {
        {none, none, noOthers, none},
        {none, QString("  "), noOthers, none},
        {none, QString("t1"), noOthers, QString("t1")},     // no tenant of its own: any may be asked for
        {QString("t1"), none, noOthers, QString("t1")},
        {QString("t1"), QString("T1"), noOthers, QString("T1")},
        {QString("t1"), QString("t2"), noOthers, none, true},
        {QString("t1"), QString("t2"), listed, QString("t2")},
        {QString("t1"), QString("t3"), anyTenant, QString("t3")},
    };
    for (const auto& c : cases) {
        if (c.refused) {
            EXPECT_THROW(tenants::Resolve(c.own, c.asked, c.allowed), AuthenticationFailedError);
        } else {
            EXPECT_EQ(tenants::Resolve(c.own, c.asked, c.allowed), c.expected);
        }
    }
    for (const char* bad : {"a b", "t/../x", "t?x", "--tenant", "t;rm"})
        EXPECT_THROW(tenants::Resolve(none, QString(bad), anyTenant), ArgumentError) << bad;
}

TEST(ScopeRule, ResourceOfOneScope) {
    EXPECT_EQ(scopes::ResourceOf({"https://database.windows.net/.default"}), "https://database.windows.net");
    EXPECT_EQ(scopes::ResourceOf({"https://graph.microsoft.com"}), "https://graph.microsoft.com");
    EXPECT_THROW(scopes::ResourceOf({}), ArgumentError);
    EXPECT_THROW(scopes::ResourceOf({"a/.default", "b/.default"}), ArgumentError);
    for (const char* bad : {"--resource", "https://x/.default ; rm", "https://x y", "x\"y", ""})
        EXPECT_THROW(scopes::ResourceOf({bad}), ArgumentError) << bad;
}
