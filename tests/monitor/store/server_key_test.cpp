#include "monitor/store/server_key.h"

#include <gtest/gtest.h>

namespace quillmar::store {
namespace {

using sql::SqlSignIn;
using sql::SqlTarget;

TEST(ServerKeyTest, TrimsAndLowersServerAndDatabaseOnly) {
    const SqlTarget a{u" SQL01\\Prod "_qs, u"Monitor"_qs, SqlSignIn::Entra, false, std::nullopt};
    const SqlTarget b{u"sql01\\PROD"_qs, u" MONITOR"_qs, SqlSignIn::SqlLogin, true, u"sa"_qs};
    EXPECT_EQ(KeyOf(a), u"sql01\\prod|monitor"_qs);
    EXPECT_EQ(KeyOf(a), KeyOf(b));
    EXPECT_NE(KeyOf(a), KeyOf(SqlTarget{u"sql01"_qs, u"Monitor"_qs, SqlSignIn::Entra, false, std::nullopt}));
}

TEST(ServerKeyTest, LowersBeyondAscii) {
    EXPECT_EQ(KeyOf(SqlTarget{u"ÄRZTE-DB"_qs, u"Ödland"_qs, SqlSignIn::Entra, false, std::nullopt}), u"ärzte-db|ödland"_qs);
}

} // namespace
} // namespace quillmar::store
