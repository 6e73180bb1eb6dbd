// The browser request must carry exactly the instance name it was given.

#include "base/errors.h"
#include "tds/browser.h"

#include <gtest/gtest.h>

namespace quillmar::tds {
namespace {

TEST(BrowserRequest, RefusesANameWithANulInsteadOfAskingForItsStart) {
    // "SQL\0PROD" would go out as "SQL": the browser would answer for another instance.
    for (const QString& name : {QStringLiteral("SQL") + QChar(u'\0') + QStringLiteral("PROD"), QString(QChar(u'\0')),
                                QStringLiteral("SQL") + QChar(u'\0')})
        EXPECT_THROW(EncodeInstanceRequest(name), ArgumentError) << name.size();
    // Other control characters travel in the name unchanged.
    EXPECT_EQ(EncodeInstanceRequest(QStringLiteral("A\x01")), QByteArray("\x04" "A\x01\0", 4));
}

} // namespace
} // namespace quillmar::tds
