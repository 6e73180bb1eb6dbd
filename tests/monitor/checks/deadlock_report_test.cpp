// Reading the deadlock reports of the system_health session.

#include "area_fixture.h"

#include "monitor/checks/deadlock_report.h"
#include "utc.h"

#include <gtest/gtest.h>

namespace quillmar::checks::test {
namespace {

using health::DeadlockInfo;
using health::DeadlockProcess;

using ::quillmar::test::Utc;

TEST(DeadlockReport, ReadsTheProcessesOfARealShapedGraph) {
    const DateTime time = DateTime::FromParts(2026, 3, 10, 7, 42, 11, 347);
    const std::optional<DeadlockInfo> info = DeadlockReport::Parse(time, Fixture("deadlock-graph.xml"));
    ASSERT_TRUE(info);
    // The time is marked as UTC without moving its clock.
    EXPECT_EQ(info->TimeUtc.Ticks(), time.Ticks());
    EXPECT_EQ(info->TimeUtc.Kind(), DateTimeKind::Utc);
    const std::vector<DeadlockProcess> expected = {
        {"process1f2a3b4c8", true, "Sales", "CONTOSO\\svc-orders", "APP02", "Orders Service",
         "UPDATE dbo.Stock SET Reserved = Reserved + @qty WHERE ProductId = @product AND Reserved < OnHand"},
        // No currentdbname: the database id; the only frame is "unknown": the input buffer.
        {"process1f2a3c468", false, "database 7", "CONTOSO\\svc-warehouse", "BATCH01", "Warehouse Sync",
         "BEGIN TRAN; UPDATE dbo.Orders SET Status = 'Held' WHERE OrderId = 42; UPDATE dbo.Stock SET OnHand = "
         "OnHand - 1 WHERE ProductId = 17;"}};
    EXPECT_EQ(info->Processes.Items(), expected);
}

TEST(DeadlockReport, GivesNothingForTextsWithoutAReadableDeadlock) {
    const QString graph = Fixture("deadlock-graph.xml");
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"no deadlock element", QStringLiteral("<event name=\"xml_deadlock_report\"><data><value/></data></event>")},
        {"a DTD, even one whose entities are never used", Fixture("doctype.xml")},
        {"tags that do not match", Fixture("broken.xml")},
        {"a second root after the report", graph + QStringLiteral("<event/>")},
        {"text after the report", graph + QStringLiteral("trailing")},
        {"cut short", graph.left(graph.size() / 2)},
        {"an entity nobody declared", QStringLiteral("<deadlock><process-list><process id=\"&x;\"/></process-list></deadlock>")},
        {"empty", QString()},
        {"not XML", QStringLiteral("deadlock")},
        {"longer than the limit", QString(DeadlockReport::kMaxCharacters - 10, u' ') + QStringLiteral("<deadlock></deadlock>")},
    };
    for (const auto& c : cases) EXPECT_FALSE(DeadlockReport::Parse(CheckTime(), c.text)) << c.name;
}

TEST(DeadlockReport, VictimsAreMatchedByExactId) {
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n"
        "<!-- a comment before and after the root is fine -->\n"
        "<deadlock>\n"
        "  <victim-list><victimProcess /><victimProcess id=\"p2\" /></victim-list>\n"
        "  <process-list>\n"
        "    <process id=\"P2\" />\n"
        "    <process id=\"p2\"><inputbuf>SELECT 2</inputbuf></process>\n"
        "    <process />\n"
        "    <other id=\"p2\" />\n"
        "  </process-list>\n"
        "  <process-list><process id=\"ignored\" /></process-list>\n"
        "</deadlock>\n"
        "<!-- after -->");
    const std::optional<DeadlockInfo> info = DeadlockReport::Parse(CheckTime(), text);
    ASSERT_TRUE(info);
    const std::vector<DeadlockProcess> expected = {{"P2", false, "", "", "", "", ""},
                                                   {"p2", true, "", "", "", "", "SELECT 2"},
                                                   {"", false, "", "", "", "", ""}};
    EXPECT_EQ(info->Processes.Items(), expected);

    const std::optional<DeadlockInfo> bare = DeadlockReport::Parse(CheckTime(), QStringLiteral("<deadlock/>"));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->Processes.empty());
}

xml::Element Process(const QString& text) {
    const std::optional<xml::Element> element = DeadlockReport::Root(text);
    EXPECT_TRUE(element) << text.toStdString();
    return element.value_or(*DeadlockReport::Root(QStringLiteral("<process/>")));
}

TEST(DeadlockReport, DatabaseByNameElseById) {
    const struct {
        const char* xml;
        const char* expected;
    } cases[] = {
        {"<process currentdb=\"7\" currentdbname=\"Sales\"/>", "Sales"},
        {"<process currentdb=\"7\" currentdbname=\"  \"/>", "database 7"},
        {"<process currentdb=\"7\"/>", "database 7"},
        {"<process currentdb=\" \"/>", ""},
        {"<process/>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeadlockReport::Database(Process(QString::fromUtf8(c.xml))), QString::fromUtf8(c.expected)) << c.xml;
}

TEST(DeadlockReport, StatementFromTheFirstKnownFrameElseTheInputBuffer) {
    const struct {
        const char* name;
        QString xml;
        QString expected;
    } cases[] = {
        {"the first frame that is not unknown",
         "<process><executionStack><frame>\n  unknown  </frame><frame/><frame>\n SELECT\n  1 </frame>"
         "<frame>SELECT 2</frame></executionStack><inputbuf>EXEC p</inputbuf></process>",
         "SELECT 1"},
        {"only unknown frames, in any case",
         "<process><executionStack><frame>UNKNOWN</frame><frame>Unknown</frame></executionStack>"
         "<inputbuf>\n  EXEC dbo.p @a = 1\n</inputbuf></process>",
         "EXEC dbo.p @a = 1"},
        {"frames outside the first execution stack do not count",
         "<process><frame>SELECT 3</frame><executionStack/><executionStack><frame>SELECT 4</frame></executionStack>"
         "<inputbuf>EXEC p</inputbuf></process>",
         "EXEC p"},
        {"text of nested elements in document order",
         "<process><executionStack><frame>SELECT <b>a</b>, <![CDATA[b < c]]> &amp; d</frame></executionStack></process>",
         "SELECT a, b < c & d"},
        {"nothing at all", "<process/>", ""},
        {"a long frame is cut", "<process><executionStack><frame>" + QString(5000, u'x') + "</frame></executionStack></process>",
         QString(2000, u'x') + QChar(u'\u2026')},
    };
    for (const auto& c : cases) EXPECT_EQ(DeadlockReport::Statement(Process(c.xml)), c.expected) << c.name;
}

std::vector<DateTime> TimesOf(const std::vector<DeadlockInfo>& infos) {
    std::vector<DateTime> times;
    for (const DeadlockInfo& info : infos) times.push_back(info.TimeUtc);
    return times;
}

TEST(DeadlockReport, RingBufferKeepsTheReportsOfTheWindowInDocumentOrder) {
    const std::vector<DeadlockInfo> found = DeadlockReport::ReadRingBuffer(Fixture("ring-buffer.xml"), Utc(2026, 3, 9, 9, 30));
    // Skipped: two reports before the window (one by a millisecond), a
    // timestamp that is no time, one without a timestamp, a report without a
    // deadlock element, and another event's name.
    const std::vector<DateTime> expected = {
        Utc(2026, 3, 9, 9, 30),           Utc(2026, 3, 9, 11, 2, 13, 417), Utc(2026, 3, 9, 14, 45, 50, 3),
        Utc(2026, 3, 9, 18, 20, 7, 250),  Utc(2026, 3, 9, 22, 11, 31, 900), Utc(2026, 3, 10, 1, 5, 44, 120),
        Utc(2026, 3, 10, 3, 33, 3, 333),  Utc(2026, 3, 10, 5, 59, 58, 1),   Utc(2026, 3, 10, 8, 0),
        Utc(2026, 3, 10, 9, 15),          Utc(2026, 3, 10, 9, 21, 40, 560), Utc(2026, 3, 10, 9, 28, 5, 770)};
    EXPECT_EQ(TimesOf(found), expected);
    for (const DeadlockInfo& info : found) EXPECT_EQ(info.TimeUtc.Kind(), DateTimeKind::Utc);

    ASSERT_EQ(found.size(), 12u);
    const std::vector<DeadlockProcess> first = {
        {"process1a", true, "Sales", "report_reader", "RPT02", "Reporting",
         "SELECT TOP (10) * FROM dbo.Orders WHERE CustomerId = 1"},
        {"process1b", false, "Sales", "svc_orders", "APP02", "Orders Service",
         "UPDATE dbo.Orders SET Status = @status WHERE OrderId = @order"}};
    EXPECT_EQ(found.front().Processes.Items(), first);

    // A millisecond earlier the report just before the window counts too.
    EXPECT_EQ(DeadlockReport::ReadRingBuffer(Fixture("ring-buffer.xml"), Utc(2026, 3, 9, 9, 29, 59, 999)).size(), 13u);
}

TEST(DeadlockReport, RingBufferThatStopsBeingWellFormedKeepsWhatCameBefore) {
    const QString text = Fixture("ring-buffer.xml");
    // Cut inside the report of 18:20:07: the three reports of the window before it remain.
    const qsizetype cut = text.indexOf(QStringLiteral("2026-03-09T18:20:07.250Z")) + 200;
    const std::vector<DeadlockInfo> found = DeadlockReport::ReadRingBuffer(text.left(cut), Utc(2026, 3, 9, 9, 30));
    EXPECT_EQ(TimesOf(found),
              (std::vector<DateTime>{Utc(2026, 3, 9, 9, 30), Utc(2026, 3, 9, 11, 2, 13, 417),
                                     Utc(2026, 3, 9, 14, 45, 50, 3)}));

    EXPECT_TRUE(DeadlockReport::ReadRingBuffer(Fixture("doctype.xml"), Utc(2026, 3, 1, 0, 0)).empty());
    EXPECT_TRUE(DeadlockReport::ReadRingBuffer(QStringLiteral("no XML"), Utc(2026, 3, 1, 0, 0)).empty());
    EXPECT_TRUE(DeadlockReport::ReadRingBuffer(QString(), Utc(2026, 3, 1, 0, 0)).empty());
}

} // namespace
} // namespace quillmar::checks::test
