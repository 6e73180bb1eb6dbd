#include "views/server/query_row_view_model.h"

#include <QLocale>
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "utc.h"

namespace quillmar::views {
namespace {

using queries::QueryWait;
using queries::TopQuery;
using quillmar::test::Utc;

const DateTime kRead = Utc(2026, 5, 4, 12, 0);

TopQuery Query() {
    TopQuery q;
    q.QueryHash = QStringLiteral("0x1A2B3C4D5E6F7081");
    q.Database = QStringLiteral("shop");
    q.Text = QStringLiteral("SELECT *\r\n   FROM dbo.Orders\tWHERE Id = @id");
    q.Executions = 1234;
    q.CpuMs = 5600;
    q.DurationMs = 12000;
    q.Reads = 1000000;
    q.Writes = 20;
    q.Plans = 3;
    q.LastRunUtc = kRead.AddMinutes(-5);
    return q;
}

class QueryRowTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(QueryRowTest, TotalsAndPerRunFigures) {
    const QueryRowViewModel totals(Query(), false, false, kRead);
    EXPECT_EQ(totals.Hash(), QStringLiteral("0x1A2B3C4D5E6F7081"));
    EXPECT_EQ(totals.Heading(), QStringLiteral("Query in shop"));
    EXPECT_EQ(totals.Text(), QStringLiteral("SELECT * FROM dbo.Orders WHERE Id = @id"));
    EXPECT_EQ(totals.FullText(), Query().Text);
    EXPECT_EQ(totals.Runs(), QStringLiteral("1,234"));
    EXPECT_EQ(totals.Cpu(), QStringLiteral("5.6 s"));
    EXPECT_EQ(totals.Time(), QStringLiteral("12.0 s"));
    EXPECT_EQ(totals.Reads(), QStringLiteral("1,000,000"));
    EXPECT_EQ(totals.Writes(), QStringLiteral("20"));
    EXPECT_EQ(totals.LastRun(), QStringLiteral("5 minutes ago"));
    EXPECT_EQ(totals.Totals(),
              QStringLiteral("In all: ran 1,234 times, 5.6 s of CPU, 12.0 s in all, 1,000,000 reads and 20 writes, with 3 plans."));
    EXPECT_EQ(totals.EachRun(), QStringLiteral("Each run: 5 ms of CPU, 10 ms in all, 810 reads and 0 writes."));
    EXPECT_FALSE(totals.HasWaits());
    EXPECT_FALSE(totals.HasTextNote());

    const QueryRowViewModel perRun(Query(), false, true, kRead);
    EXPECT_EQ(perRun.Cpu(), QStringLiteral("5 ms"));
    EXPECT_EQ(perRun.Time(), QStringLiteral("10 ms"));
    EXPECT_EQ(perRun.Reads(), QStringLiteral("810"));
    EXPECT_EQ(perRun.Writes(), QStringLiteral("0"));
    EXPECT_EQ(perRun.Totals(), totals.Totals()) << "both sentences whatever the view";
}

TEST_F(QueryRowTest, EdgesOfTheSentences) {
    TopQuery once = Query();
    once.Executions = 1;
    once.Plans = 1;
    once.Database.clear();
    once.LastRunUtc = kRead.AddSeconds(-59);
    const QueryRowViewModel one(once, false, false, kRead);
    EXPECT_EQ(one.Totals(), QStringLiteral("In all: ran 1 time, 5.6 s of CPU, 12.0 s in all, 1,000,000 reads and 20 writes."));
    EXPECT_EQ(one.Heading(), QStringLiteral("Query"));
    EXPECT_EQ(one.LastRun(), QStringLiteral("just now"));

    TopQuery never = Query();
    never.Executions = 0;
    never.Plans = 2;
    never.LastRunUtc.reset();
    const QueryRowViewModel none(never, false, true, kRead);
    EXPECT_EQ(none.Totals(), QStringLiteral("In all: ran 0 times, 5.6 s of CPU, 12.0 s in all, 1,000,000 reads and 20 writes, with 2 plans."));
    EXPECT_EQ(none.EachRun(), QStringLiteral("Each run: 0 ms of CPU, 0 ms in all, 0 reads and 0 writes."));
    EXPECT_EQ(none.LastRun(), QString());

    struct Count {
        double value;
        const char* text;
    };
    for (const Count& c : {Count{4.56, "4.6"}, Count{9.96, "10"}, Count{10.4, "10"}, Count{1234.5, "1,235"}, Count{0, "0"}}) {
        EXPECT_EQ(QueryRowViewModel::CountText(c.value), QString::fromLatin1(c.text)) << c.value;
    }
}

TEST_F(QueryRowTest, WaitsAndTextNotes) {
    TopQuery waited = Query();
    waited.Waits = SharedList<QueryWait>({QueryWait{QStringLiteral("CPU"), 1500}, QueryWait{QStringLiteral("Buffer IO"), 820},
                                          QueryWait{QStringLiteral("Lock"), 90}, QueryWait{QStringLiteral("Network IO"), 12},
                                          QueryWait{QStringLiteral("Latch"), 5}, QueryWait{QStringLiteral("Memory"), 1}});
    EXPECT_EQ(QueryRowViewModel(waited, false, false, kRead).Waits(),
              QStringLiteral("Waited on: CPU 1.5 s, Buffer IO 820 ms, Lock 90 ms, Network IO 12 ms."));
    waited.Waits = SharedList<QueryWait>();
    EXPECT_FALSE(QueryRowViewModel(waited, false, false, kRead).HasWaits());

    EXPECT_EQ(QueryRowViewModel(Query(), true, false, kRead).TextNote(),
              QStringLiteral("The history store keeps each query on one line, up to 4,000 characters."));
    TopQuery cut = Query();
    cut.Text = QString(65535, u'x') + QChar(u'\u2026');
    EXPECT_EQ(QueryRowViewModel(cut, false, false, kRead).TextNote(), QStringLiteral("Cut short at 65,536 characters."));
    EXPECT_EQ(QueryRowViewModel(cut, false, false, kRead).Text().size(), 401);
    cut.Text.chop(1);
    EXPECT_FALSE(QueryRowViewModel(cut, false, false, kRead).HasTextNote()) << "shorter than the cut";
    cut.Text = QString(70000, u'x');
    EXPECT_FALSE(QueryRowViewModel(cut, false, false, kRead).HasTextNote()) << "not ending in the ellipsis";
}

} // namespace
} // namespace quillmar::views
