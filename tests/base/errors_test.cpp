#include "base/errors.h"

#include <gtest/gtest.h>

using namespace quillmar;

TEST(RequireText, RefusesMissingAndBlankNamingTheArgument) {
    try {
        RequireText(QString(), QStringLiteral("Target.Server"));
        FAIL();
    } catch (const ArgumentMissingError& e) {
        EXPECT_EQ(e.Parameter(), QStringLiteral("Target.Server"));
        EXPECT_EQ(e.Message(), QStringLiteral("Value cannot be null. (Parameter 'Target.Server')"));
    }
    for (const QString& blank : {QStringLiteral(""), QStringLiteral(" \t ")}) {
        try {
            RequireText(blank, QStringLiteral("Target.Database"));
            FAIL();
        } catch (const ArgumentMissingError&) {
            FAIL() << "blank text is not missing";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.Parameter(), QStringLiteral("Target.Database"));
        }
    }
    EXPECT_NO_THROW(RequireText(QStringLiteral("x"), QStringLiteral("p")));
}

TEST(MessageOf, GivesOurMessageAndForeignWhat) {
    EXPECT_EQ(MessageOf(InvalidOperationError(QStringLiteral("Sign in first."))), QStringLiteral("Sign in first."));
    EXPECT_EQ(MessageOf(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("boom"));
    EXPECT_EQ(MessageOf(std::exception_ptr()), QString());
}
