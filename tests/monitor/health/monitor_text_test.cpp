#include "monitor/health/monitor_text.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillmar;
using namespace quillmar::health;

TEST(MonitorText, Megabytes) {
    struct Case {
        double mb;
        const char* text;
    };
    for (const Case& c : {Case{0, "0 MB"}, Case{512.4, "512 MB"}, Case{512.5, "513 MB"}, Case{1023.4, "1023 MB"},
                          Case{1023.6, "1024 MB"}, Case{1024, "1 GB"}, Case{1126.4, "1.1 GB"},
                          Case{1536, "1.5 GB"}, Case{10240, "10 GB"}, Case{1048576, "1024 GB"},
                          Case{-3.5, "-4 MB"}, Case{std::numeric_limits<double>::quiet_NaN(), "NaN MB"}}) {
        EXPECT_EQ(MonitorText::Megabytes(c.mb), QString::fromUtf8(c.text)) << c.mb;
    }
}

TEST(MonitorText, Seconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c :
         {Case{-5, "0 seconds"}, Case{0, "0 seconds"}, Case{1, "1 second"}, Case{1.5, "2 seconds"},
          Case{2.5, "2 seconds"}, Case{45, "45 seconds"}, Case{89.4, "89 seconds"}, Case{89.5, "90 seconds"},
          Case{90, "2 minutes"}, Case{600, "10 minutes"}, Case{3600, "60 minutes"}, Case{5400, "2 hours"},
          Case{7200, "2 hours"}, Case{172800, "2 days"}}) {
        EXPECT_EQ(MonitorText::Seconds(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    }
    EXPECT_THROW(MonitorText::Seconds(std::numeric_limits<double>::quiet_NaN()), ArgumentError);
    EXPECT_THROW(MonitorText::Seconds(std::numeric_limits<double>::infinity()), OverflowError);
    EXPECT_THROW(MonitorText::Seconds(1e12), OverflowError);
    EXPECT_NO_THROW(MonitorText::Seconds(9e11));
}

TEST(MonitorText, Shorten) {
    const QString ellipsis(QChar(0x2026));
    struct Case {
        QString text;
        int max;
        QString result;
    };
    const Case cases[] = {
        {QStringLiteral(" \t a  \t\r\n b \n\n  c \u00a0"), 5, QStringLiteral("a b c")},
        {QStringLiteral("abcdef"), 3, QStringLiteral("abc") + ellipsis},
        {QStringLiteral("ab cdef"), 3, QStringLiteral("ab") + ellipsis},
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {QStringLiteral("a"), 0, ellipsis},
        {QStringLiteral("a\u00a0\u2003b"), 10, QStringLiteral("a b")},
        {QStringLiteral("   "), 3, QString()},
        {QString(), 3, QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(MonitorText::Shorten(c.text, c.max), c.result) << c.text.toStdString();
    EXPECT_EQ(MonitorText::Shorten(std::nullopt, 3), QString());

    // A long statement without white space keeps its first 2000 characters.
    const QString statement(5000, u'x');
    EXPECT_EQ(MonitorText::Shorten(statement, 2000), QString(2000, u'x') + ellipsis);

    EXPECT_THROW(MonitorText::Shorten(QStringLiteral("a"), -1), ArgumentError);
    EXPECT_THROW(MonitorText::Shorten(QStringLiteral("a"), std::numeric_limits<int>::max()), ArgumentError);
    EXPECT_EQ(MonitorText::Shorten(QStringLiteral(" "), -1), QString());
}

TEST(MonitorText, Cut) {
    const QString ellipsis(QChar(0x2026));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        QString text;
        int max;
        QString result;
    };
    const Case cases[] = {
        {QStringLiteral("abc\n def"), 5, QStringLiteral("abc") + ellipsis},
        {QStringLiteral("  abc  "), 3, QStringLiteral("abc")},
        {QStringLiteral("a\n\nb  c"), 10, QStringLiteral("a\n\nb  c")},
        // The third unit starts a surrogate pair: cut before it.
        {QStringLiteral("ab") + emoji + QStringLiteral("cd"), 3, QStringLiteral("ab") + ellipsis},
        // The pair fits whole.
        {QStringLiteral("ab") + emoji + QStringLiteral("cd"), 4, QStringLiteral("ab") + emoji + ellipsis},
        {emoji + emoji, 1, ellipsis},
        {QStringLiteral("abcdef"), 1, QStringLiteral("a") + ellipsis},
        {QStringLiteral(" \t "), 2, QString()},
        {QString(), 2, QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(MonitorText::Cut(c.text, c.max), c.result) << c.text.toStdString();
    EXPECT_EQ(MonitorText::Cut(std::nullopt, 3), QString());
    EXPECT_THROW(MonitorText::Cut(QStringLiteral("a"), 0), ArgumentError);
    EXPECT_EQ(MonitorText::Cut(QString(), 0), QString());
}

TEST(MonitorException, CarriesItsSentenceAndCause) {
    const auto inner = std::make_exception_ptr(std::runtime_error("socket"));
    const MonitorException e(QStringLiteral("The plan could not be read."), inner);
    EXPECT_EQ(e.Message(), "The plan could not be read.");
    EXPECT_EQ(e.Inner(), inner);
    EXPECT_EQ(e.TypeName(), "MonitorException");
    EXPECT_EQ(MonitorException(QStringLiteral("No.")).Inner(), nullptr);
}
