// The report and inventory documents bound to the real records: what each
// member reads as when it is missing, which values of the wrong kind fail
// (naming their path), the fixtures written by an independent script, and
// fully populated records through the test-only writer and back.
#include "monitor/store/monitor_store.h"
#include "monitor/store/stored_document.h"

#include "base/errors.h"
#include "document_writer.h"
#include "record_printers.h"
#include "utc.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillmar::store {
namespace {

using document::ParseStrict;
using document::ReadValue;
using document::test::Fixture;
using document::test::Gzip;
using document::test::Utf16;
using document::test::WriteRecord;
using health::HealthReport;
using health::HealthState;
using inventory::ServerInventory;

using ::quillmar::test::Utc;

// A record of type R read from a JSON text, written back as the collector
// would write it.
template <typename R>
json::Value Reread(const QString& text) {
    return WriteRecord(ReadValue<R>(json::Node(ParseStrict(text))));
}

QString Text(const json::Value& value) { return QString::fromUtf8(json::Write(value)); }

// The same JSON values (kinds included: 0.0 is not 0), shown as text when not.
testing::AssertionResult SameJson(const json::Value& actual, const json::Value& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\n  actual: " << Text(actual).toStdString()
                                       << "\nexpected: " << Text(expected).toStdString();
}

// ------------------------------------------------------------ fully populated

// A value of every member, each different from the zero value and from the
// others, made from the member tables themselves so that no member is left
// out.
template <typename T>
T Sample(int& n);

template <typename R>
R SampleRecord(int& n) {
    R record{};
    ForEachField<R>([&](const auto& field) {
        using T = std::remove_cvref_t<decltype(record.*(field.member))>;
        if constexpr (std::is_same_v<T, std::optional<DateTime>> || std::is_same_v<T, DateTime>) {
            if (document::IsDay(field)) {
                // A calendar date has no time and no zone.
                record.*(field.member) = DateTime::FromParts(2030, 1, 1 + (++n % 28));
                return;
            }
        }
        record.*(field.member) = Sample<T>(n);
    });
    return record;
}

template <typename T>
T Sample(int& n) {
    ++n;
    if constexpr (document::IsOptional<T>::value) {
        return Sample<typename T::value_type>(n);
    } else if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else if constexpr (std::is_same_v<T, int>) {
        return -1000 * n - 7;
    } else if constexpr (std::is_same_v<T, qint64>) {
        return 9'000'000'000LL * n + 1;
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, Real>) {
        return n + 0.1;
    } else if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("Text %1: Zürich \"quoted\" <a&b> \\ \u2026 \U0001F600").arg(n);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return DateTime::FromTicks(Utc(2026, 12, 1, 8, 30).Ticks() + n * 1'234'567LL, DateTimeKind::Utc);
    } else if constexpr (NamedEnum<T>) {
        // The last member, so that no member reads as the zero value.
        return static_cast<T>(EnumNames(T{}).size() - 1);
    } else if constexpr (document::IsList<T>::value) {
        using Element = typename T::value_type;
        std::vector<Element> items;
        items.push_back(Sample<Element>(n));
        items.push_back(Sample<Element>(n));
        return T(std::move(items));
    } else {
        return SampleRecord<T>(n);
    }
}

TEST(StoredRecordsTest, FullyPopulatedRecordsComeBackThroughTheWholeEnvelope) {
    int n = 0;
    const HealthReport report = Sample<HealthReport>(n);
    const json::Value written = WriteRecord(report);
    ASSERT_EQ(written.Members().size(), 16u);
    ASSERT_EQ(written.Find(u"cpu")->Members().back().name, u"area"_qs);
    const HealthReport back = MonitorStore::Unpack(Gzip(Utf16(Text(written))));
    EXPECT_TRUE(SameJson(WriteRecord(back), written));
    EXPECT_EQ(back.ToString(), report.ToString());
    EXPECT_EQ(back.CheckedUtc.Kind(), DateTimeKind::Utc);

    const ServerInventory inventory = Sample<ServerInventory>(n);
    const json::Value writtenInventory = WriteRecord(inventory);
    // A calendar date is written as one.
    EXPECT_EQ(writtenInventory.Find(u"server")->Find(u"supportEnds")->String().size(), 10);
    const std::optional<ServerInventory> inventoryBack =
        document::ReadDocument<ServerInventory>(document::Decompress(Gzip(Utf16(Text(writtenInventory)))));
    ASSERT_TRUE(inventoryBack);
    EXPECT_TRUE(SameJson(WriteRecord(*inventoryBack), writtenInventory));
    EXPECT_EQ(inventoryBack->ToString(), inventory.ToString());
    EXPECT_EQ(inventoryBack->Server.SupportEnds, inventory.Server.SupportEnds);
}

// ------------------------------------------------------------ fixtures

TEST(StoredRecordsTest, TheUnreachableReportReadsBackAsTheModelMakesIt) {
    const QByteArray blob = Fixture("unreachable-report.json.gz");
    const HealthReport report = MonitorStore::Unpack(blob);
    const HealthReport expected = HealthReport::Unreachable(
        sql::SqlTarget{u"sql01.contoso.com"_qs, u"master"_qs, sql::SqlSignIn::Windows, false, std::nullopt},
        Utc(2026, 11, 30, 22, 15, 0, 123), u"A network-related error occurred: no such host is known."_qs);
    // Read and written again, the document is what the collector wrote, and
    // it is the stored form of the model's unreachable report.
    EXPECT_TRUE(SameJson(WriteRecord(report), ParseStrict(MonitorStore::Decompress(blob))));
    EXPECT_TRUE(SameJson(WriteRecord(report), WriteRecord(expected)));
    EXPECT_EQ(report.ToString(), expected.ToString());
    EXPECT_FALSE(report.Server);
    EXPECT_FALSE(report.Activity);
    EXPECT_FALSE(report.Deadlocks.Recent);
    EXPECT_TRUE(report.Deadlocks.Latest().empty());
    const SharedList<health::IHealthCheck> checks = report.Checks();
    ASSERT_EQ(checks.size(), 11u);
    for (const health::IHealthCheck& check : checks) {
        EXPECT_EQ(check.State, HealthState::Failed);
        EXPECT_EQ(check.Summary, u"Not checked: the server could not be reached."_qs);
    }
    EXPECT_EQ(report.Overall(), HealthState::Failed);
    EXPECT_EQ(report.CheckedUtc.Kind(), DateTimeKind::Utc);
}

TEST(StoredRecordsTest, TheFixturesReadEveryMemberTheCollectorWrote) {
    for (const char* name : {"full-report.json.gz", "unreachable-report.json.gz"}) {
        SCOPED_TRACE(name);
        const QByteArray blob = Fixture(name);
        EXPECT_TRUE(SameJson(WriteRecord(MonitorStore::Unpack(blob)), ParseStrict(MonitorStore::Decompress(blob))));
    }
    for (const char* name : {"full-inventory.json.gz", "inventory-databases-unread.json.gz"}) {
        SCOPED_TRACE(name);
        const QString text = MonitorStore::Decompress(Fixture(name));
        EXPECT_TRUE(SameJson(WriteRecord(*document::ReadDocument<ServerInventory>(text)), ParseStrict(text)));
    }

    const HealthReport full = MonitorStore::Unpack(Fixture("full-report.json.gz"));
    EXPECT_EQ(full.Target.SignIn, sql::SqlSignIn::SqlLogin);
    EXPECT_EQ(full.Target.UserName, u"monitor"_qs);
    ASSERT_TRUE(full.Server);
    EXPECT_EQ(full.Server->MemoryMb, 131072);
    EXPECT_EQ(full.Waits.Top[0].WaitMs, 9876543210LL);
    EXPECT_EQ(full.Waits.Top[0].Percent, 41.7);
    EXPECT_FALSE(full.Backups.Databases[0].LastFullUtc);
    EXPECT_EQ(full.Backups.Databases[0].LastLogUtc, Utc(2026, 12, 1, 8, 15));
    EXPECT_EQ(full.Deadlocks.Latest().size(), 1u);
    EXPECT_EQ(full.Overall(), HealthState::Critical);
    ASSERT_TRUE(full.Activity);
    EXPECT_EQ(full.Activity->BatchRequestsPerSecond, 1234.5678901234567);

    const ServerInventory inventory =
        *document::ReadDocument<ServerInventory>(MonitorStore::Decompress(Fixture("full-inventory.json.gz")));
    // Other programs' documents lack the parts note: none.
    EXPECT_FALSE(inventory.PartsNote);
    EXPECT_FALSE(inventory.DatabasesNote);
    // A calendar date: that day, no time, no zone.
    EXPECT_EQ(inventory.Server.SupportEnds, DateTime::FromParts(2030, 1, 8));
    EXPECT_EQ(inventory.Server.SupportEnds->Kind(), DateTimeKind::Unspecified);
    EXPECT_EQ(inventory.Databases[0].CreatedUtc->Kind(), DateTimeKind::Utc);
    EXPECT_EQ(inventory.ReadUtc, Utc(2026, 12, 1, 9, 0, 0, 500));
    EXPECT_EQ(inventory.Settings[1].Value, 2147483647);
    EXPECT_EQ(inventory.Findings[0].State, HealthState::Warning);

    const ServerInventory unread = *document::ReadDocument<ServerInventory>(
        MonitorStore::Decompress(Fixture("inventory-databases-unread.json.gz")));
    EXPECT_EQ(unread.DatabasesNote, u"The databases could not be read: permission denied."_qs);
    EXPECT_TRUE(unread.Databases.empty());
    EXPECT_FALSE(unread.Server.Cpus);
    EXPECT_FALSE(unread.Server.MemoryMb);
    EXPECT_FALSE(unread.Server.SupportEnds);
}

TEST(StoredRecordsTest, ReportsMissingAreasStillGiveTheirChecks) {
    const HealthReport report = MonitorStore::Unpack(Fixture("report-missing-areas.json.gz"));
    EXPECT_FALSE(report.AvailabilityGroups);
    const SharedList<health::IHealthCheck> checks = report.Checks();
    ASSERT_EQ(checks.size(), 10u);
    EXPECT_EQ(report.Disk.State, HealthState::NotAvailable);
    EXPECT_EQ(report.Disk.Summary, document::MissingAreaText());
    // Failed is worse than not available.
    EXPECT_EQ(report.Overall(), HealthState::Failed);
}

TEST(StoredRecordsTest, AJsonNullDocumentIsNoReport) {
    try {
        MonitorStore::Unpack(Fixture("report-null.json.gz"));
        ADD_FAILURE() << "no failure";
    } catch (const health::MonitorException& e) {
        EXPECT_EQ(e.Message(), u"A stored check could not be read."_qs);
    }
    EXPECT_FALSE(document::ReadDocument<ServerInventory>(MonitorStore::Decompress(Fixture("inventory-null.json.gz"))));
    // Decoding errors pass as they are.
    EXPECT_THROW(MonitorStore::Unpack(QByteArray("not gzip")), FormatError);
    EXPECT_THROW(MonitorStore::Unpack(QByteArray()), JsonError);
    EXPECT_THROW(MonitorStore::Unpack(Fixture("report-utf8.json.gz")), JsonError);
}

// ------------------------------------------------------------ the contract

TEST(StoredRecordsTest, MembersTheReportCarriesBesideItsOwnAreSkipped) {
    // Computed members, a contradicting area, unknown members and
    // enumerations by number: it reads exactly as the report without them.
    const HealthReport full = MonitorStore::Unpack(Fixture("full-report.json.gz"));
    const HealthReport extras = MonitorStore::Unpack(Fixture("report-with-extras.json.gz"));
    EXPECT_TRUE(SameJson(WriteRecord(extras), WriteRecord(full)));
    EXPECT_EQ(extras.ToString(), full.ToString());
    EXPECT_EQ(extras.Overall(), HealthState::Critical);

    const HealthReport report = MonitorStore::Unpack(Gzip(Utf16(
        u"{\"target\":{\"server\":\"s\",\"signIn\":2,\"extra\":{\"a\":[1,{\"b\":null}]}},\"CheckedUtc\":\"2026-12-"
        u"01T00:00:00Z\",\"checks\":[{\"state\":\"Ok\"}],\"overall\":\"Ok\",\"cpu\":{\"state\":\"critical\","
        u"\"area\":\"Disk\"},\"deadlocks\":{\"state\":\" Warning \",\"latest\":[{\"timeUtc\":\"bad\"}]},"
        u"\"server\":{\"kind\":\"azuresqldatabase\"},\"availabilityGroups\":{\"state\":\"9\"}}"_qs)));
    EXPECT_EQ(report.Target.SignIn, sql::SqlSignIn::SqlLogin);
    // Letter case counts: "CheckedUtc" is not "checkedUtc".
    EXPECT_EQ(report.CheckedUtc, DateTime{});
    EXPECT_EQ(report.CheckedUtc.Kind(), DateTimeKind::Unspecified);
    EXPECT_EQ(report.Cpu.State, HealthState::Critical);
    EXPECT_EQ(report.Overall(), HealthState::Critical);
    EXPECT_EQ(report.Deadlocks.State, HealthState::Warning);
    EXPECT_TRUE(report.Deadlocks.Latest().empty());
    EXPECT_EQ(report.Server->Kind, health::ServerKind::AzureSqlDatabase);
    // A number no member has is kept as it was read.
    EXPECT_EQ(report.AvailabilityGroups->State, static_cast<HealthState>(9));
    EXPECT_EQ(report.Checks().size(), 11u);
}

TEST(StoredRecordsTest, MissingMembersReadAsTheZeroValueOfTheirKind) {
    // Each record read from an empty object, written back: texts, optional
    // values and the optional list are left out, numbers are 0, booleans
    // false, enumerations their member 0, times the minimum without a zone,
    // lists empty; the area is the type's.
    struct Case {
        const char16_t* record;
        std::function<json::Value(const QString&)> reread;
        const char16_t* written;
    };
    const std::vector<Case> cases{
        {u"SqlTarget", Reread<sql::SqlTarget>, u"{\"signIn\":\"Entra\",\"trustServerCertificate\":false}"},
        {u"ServerFacts", Reread<health::ServerFacts>, u"{\"kind\":\"SqlServer\"}"},
        {u"ServerActivity", Reread<health::ServerActivity>, u"{\"sampleSeconds\":0.0}"},
        {u"CpuHealth", Reread<health::CpuHealth>, u"{\"state\":\"Ok\",\"minutes\":0,\"area\":\"Cpu\"}"},
        {u"MemoryHealth", Reread<health::MemoryHealth>, u"{\"state\":\"Ok\",\"grantsPending\":0,\"area\":\"Memory\"}"},
        {u"WaitsHealth", Reread<health::WaitsHealth>, u"{\"state\":\"Ok\",\"top\":[],\"area\":\"Waits\"}"},
        {u"WaitInfo", Reread<health::WaitInfo>, u"{\"waitMs\":0,\"waits\":0,\"percent\":0.0}"},
        {u"BlockingHealth", Reread<health::BlockingHealth>,
         u"{\"state\":\"Ok\",\"blocked\":[],\"heads\":[],\"area\":\"Blocking\"}"},
        {u"BlockedSession", Reread<health::BlockedSession>,
         u"{\"sessionId\":0,\"blockedBy\":0,\"headBlocker\":0,\"waitSeconds\":0.0}"},
        {u"BlockingSession", Reread<health::BlockingSession>, u"{\"sessionId\":0,\"blocked\":0,\"openTransactions\":0}"},
        {u"DeadlockHealth", Reread<health::DeadlockHealth>,
         u"{\"state\":\"Ok\",\"count\":0,\"hours\":0,\"area\":\"Deadlocks\"}"},
        {u"DeadlockInfo", Reread<health::DeadlockInfo>, u"{\"timeUtc\":\"0001-01-01T00:00:00\",\"processes\":[]}"},
        {u"DeadlockProcess", Reread<health::DeadlockProcess>, u"{\"victim\":false}"},
        {u"LongQueryHealth", Reread<health::LongQueryHealth>, u"{\"state\":\"Ok\",\"queries\":[],\"area\":\"LongQueries\"}"},
        {u"RunningQuery", Reread<health::RunningQuery>, u"{\"sessionId\":0,\"seconds\":0.0,\"cpuMs\":0,\"reads\":0}"},
        {u"DiskHealth", Reread<health::DiskHealth>, u"{\"state\":\"Ok\",\"volumes\":[],\"area\":\"Disk\"}"},
        {u"VolumeSpace", Reread<health::VolumeSpace>,
         u"{\"totalMb\":0,\"freeMb\":0,\"freePercent\":0.0,\"state\":\"Ok\",\"databases\":[]}"},
        {u"LogSpaceHealth", Reread<health::LogSpaceHealth>, u"{\"state\":\"Ok\",\"databases\":[],\"area\":\"LogSpace\"}"},
        {u"LogSpace", Reread<health::LogSpace>, u"{\"sizeMb\":0.0,\"usedPercent\":0.0,\"state\":\"Ok\"}"},
        {u"BackupHealth", Reread<health::BackupHealth>, u"{\"state\":\"Ok\",\"databases\":[],\"area\":\"Backups\"}"},
        {u"DatabaseBackup", Reread<health::DatabaseBackup>, u"{\"state\":\"Ok\"}"},
        {u"JobHealth", Reread<health::JobHealth>, u"{\"state\":\"Ok\",\"jobs\":[],\"hours\":0,\"area\":\"FailedJobs\"}"},
        {u"FailedJob", Reread<health::FailedJob>, u"{\"runUtc\":\"0001-01-01T00:00:00\"}"},
        {u"AvailabilityHealth", Reread<health::AvailabilityHealth>,
         u"{\"state\":\"Ok\",\"replicas\":[],\"databases\":[],\"area\":\"AvailabilityGroups\"}"},
        {u"AvailabilityReplica", Reread<health::AvailabilityReplica>, u"{\"state\":\"Ok\"}"},
        {u"AvailabilityDatabase", Reread<health::AvailabilityDatabase>, u"{\"suspended\":false,\"state\":\"Ok\"}"},
        {u"InventoryServer", Reread<inventory::InventoryServer>,
         u"{\"kind\":\"SqlServer\",\"clustered\":false,\"alwaysOn\":false}"},
        {u"InventorySetting", Reread<inventory::InventorySetting>, u"{\"value\":0}"},
        {u"InventoryDatabase", Reread<inventory::InventoryDatabase>,
         u"{\"compatibilityLevel\":0,\"dataMb\":0,\"logMb\":0,\"readOnly\":false,\"autoClose\":false,"
         u"\"autoShrink\":false,\"trustworthy\":false}"},
        {u"InventoryLogin", Reread<inventory::InventoryLogin>, u"{\"disabled\":false}"},
        {u"InventoryFinding", Reread<inventory::InventoryFinding>, u"{\"state\":\"Ok\"}"},
        {u"ServerInventory", Reread<ServerInventory>,
         u"{\"target\":{\"signIn\":\"Entra\",\"trustServerCertificate\":false},\"readUtc\":\"0001-01-01T00:00:00\","
         u"\"server\":{\"kind\":\"SqlServer\",\"clustered\":false,\"alwaysOn\":false},\"settings\":[],"
         u"\"databases\":[],\"logins\":[],\"unpolicedLogins\":[],\"findings\":[]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.record).toStdString());
        EXPECT_TRUE(SameJson(c.reread(u"{}"_qs), ParseStrict(QString::fromUtf16(c.written))));
    }

    // A null row reads as an empty one: a finding without a state is Ok
    // (the model makes its own findings Warning by default).
    const ServerInventory rows =
        ReadValue<ServerInventory>(json::Node(ParseStrict(u"{\"findings\":[null,{}],\"server\":null}"_qs)));
    ASSERT_EQ(rows.Findings.size(), 2u);
    EXPECT_EQ(rows.Findings[0].State, HealthState::Ok);
    EXPECT_EQ(rows.Findings[1].State, HealthState::Ok);
    EXPECT_TRUE(rows.Findings[0].Subject.isNull());

    // A missing list is no list at all; an empty one is a list of its own.
    const ServerInventory bare = ReadValue<ServerInventory>(json::Node(ParseStrict(u"{\"databases\":[]}"_qs)));
    EXPECT_TRUE(bare.Settings.SameAs(SharedList<inventory::InventorySetting>{}));
    EXPECT_FALSE(bare.Databases.SameAs(SharedList<inventory::InventoryDatabase>{}));
    // A report without any area: each reads as not kept, never as Ok.
    const HealthReport empty = ReadValue<HealthReport>(json::Node(ParseStrict(u"{}"_qs)));
    EXPECT_EQ(empty.Checks().size(), 10u);
    for (const health::IHealthCheck& check : empty.Checks()) EXPECT_EQ(check.State, HealthState::NotAvailable);
    EXPECT_EQ(empty.Overall(), HealthState::NotAvailable);
}

// The kinds of member whose wrong values the table below tries.
enum class Kind { Int, Long, Double, Bool, Time, Day, Enum, Text, List, Object };

struct Place {
    const char16_t* path; // under the root, "a.b[0].c"
    Kind kind;
    bool nullable;
};

// Values a member of `kind` must refuse.
QStringList WrongValues(Kind kind, bool nullable) {
    QStringList values;
    switch (kind) {
    case Kind::Int: values = {u"1.5"_qs, u"\"7\""_qs, u"true"_qs, u"2147483648"_qs}; break;
    case Kind::Long: values = {u"1.5"_qs, u"\"7\""_qs, u"1e3"_qs, u"9223372036854775808"_qs}; break;
    case Kind::Double: values = {u"\"1.5\""_qs, u"false"_qs, u"[]"_qs}; break;
    case Kind::Bool: values = {u"1"_qs, u"\"true\""_qs}; break;
    case Kind::Time: values = {u"\"yesterday\""_qs, u"5"_qs, u"\"2026-13-01T00:00:00Z\""_qs}; break;
    case Kind::Day: values = {u"\"2030-01-08T00:00:00\""_qs, u"\"08/01/2030\""_qs, u"20300108"_qs}; break;
    case Kind::Enum: values = {u"\"Nope\""_qs, u"1.5"_qs, u"true"_qs, u"{}"_qs}; break;
    case Kind::Text: values = {u"5"_qs, u"false"_qs, u"{}"_qs}; break;
    case Kind::List: values = {u"{}"_qs, u"\"x\""_qs}; break;
    case Kind::Object: values = {u"[]"_qs, u"\"x\""_qs, u"1"_qs}; break;
    }
    if (!nullable) values << u"null"_qs;
    return values;
}

// The document that holds `value` at `path` and nothing else.
QString DocumentWith(QStringView path, const QString& value) {
    const qsizetype dot = path.indexOf(u'.');
    const QStringView head = dot < 0 ? path : path.left(dot);
    const QString inner = dot < 0 ? value : DocumentWith(path.mid(dot + 1), value);
    if (head.endsWith(u"[0]")) return u"{\""_qs + head.chopped(3).toString() + u"\":["_qs + inner + u"]}"_qs;
    return u"{\""_qs + head.toString() + u"\":"_qs + inner + u'}';
}

TEST(StoredRecordsTest, AValueOfTheWrongKindFailsTheWholeDocumentNamingItsPath) {
    const std::vector<Place> report{
        {u"target", Kind::Object, true},
        {u"target.signIn", Kind::Enum, false},
        {u"target.trustServerCertificate", Kind::Bool, false},
        {u"target.userName", Kind::Text, true},
        {u"server.kind", Kind::Enum, false},
        {u"server.startedUtc", Kind::Time, true},
        {u"server.cpus", Kind::Int, true},
        {u"server.memoryMb", Kind::Long, true},
        {u"checkedUtc", Kind::Time, false},
        {u"error", Kind::Text, true},
        {u"cpu.state", Kind::Enum, false},
        {u"cpu.summary", Kind::Text, true},
        {u"cpu.sqlPercent", Kind::Int, true},
        {u"cpu.minutes", Kind::Int, false},
        {u"memory.grantsPending", Kind::Int, false},
        {u"memory.pageLifeSeconds", Kind::Long, true},
        {u"waits.top", Kind::List, true},
        {u"waits.top[0].waitMs", Kind::Long, false},
        {u"waits.top[0].waits", Kind::Long, false},
        {u"waits.top[0].percent", Kind::Double, false},
        {u"blocking.blocked[0].sessionId", Kind::Int, false},
        {u"blocking.blocked[0].blockedBy", Kind::Int, false},
        {u"blocking.blocked[0].headBlocker", Kind::Int, false},
        {u"blocking.blocked[0].waitSeconds", Kind::Double, false},
        {u"blocking.heads[0].blocked", Kind::Int, false},
        {u"blocking.heads[0].openTransactions", Kind::Int, false},
        {u"deadlocks.count", Kind::Int, false},
        {u"deadlocks.hours", Kind::Int, false},
        {u"deadlocks.recent", Kind::List, true},
        {u"deadlocks.recent[0].timeUtc", Kind::Time, false},
        {u"deadlocks.recent[0].processes[0].victim", Kind::Bool, false},
        {u"longQueries.queries[0].seconds", Kind::Double, false},
        {u"longQueries.queries[0].cpuMs", Kind::Long, false},
        {u"longQueries.queries[0].reads", Kind::Long, false},
        {u"disk.volumes[0].totalMb", Kind::Long, false},
        {u"disk.volumes[0].freeMb", Kind::Long, false},
        {u"disk.volumes[0].freePercent", Kind::Double, false},
        {u"disk.volumes[0].state", Kind::Enum, false},
        {u"disk.volumes[0].databases[0]", Kind::Text, true},
        {u"logSpace.databases[0].sizeMb", Kind::Double, false},
        {u"logSpace.databases[0].usedPercent", Kind::Double, false},
        {u"backups.databases[0].lastLogUtc", Kind::Time, true},
        {u"failedJobs.agentRunning", Kind::Bool, true},
        {u"failedJobs.hours", Kind::Int, false},
        {u"failedJobs.jobs[0].runUtc", Kind::Time, false},
        {u"availabilityGroups.replicas[0].state", Kind::Enum, false},
        {u"availabilityGroups.databases[0].suspended", Kind::Bool, false},
        {u"activity.sampleSeconds", Kind::Double, false},
        {u"activity.readsPerSecond", Kind::Double, true},
        {u"activity.waitingTasks", Kind::Int, true},
        {u"activity.note", Kind::Text, true},
    };
    const std::vector<Place> inventory{
        {u"target.signIn", Kind::Enum, false},
        {u"readUtc", Kind::Time, false},
        {u"server", Kind::Object, true},
        {u"server.kind", Kind::Enum, false},
        {u"server.clustered", Kind::Bool, false},
        {u"server.alwaysOn", Kind::Bool, false},
        {u"server.cpus", Kind::Int, true},
        {u"server.memoryMb", Kind::Long, true},
        {u"server.supportEnds", Kind::Day, true},
        {u"settings[0].value", Kind::Long, false},
        {u"databases[0].state", Kind::Text, true},
        {u"databases[0].compatibilityLevel", Kind::Int, false},
        {u"databases[0].dataMb", Kind::Long, false},
        {u"databases[0].logMb", Kind::Long, false},
        {u"databases[0].createdUtc", Kind::Time, true},
        {u"databases[0].readOnly", Kind::Bool, false},
        {u"databases[0].autoClose", Kind::Bool, false},
        {u"databases[0].autoShrink", Kind::Bool, false},
        {u"databases[0].trustworthy", Kind::Bool, false},
        {u"logins[0].kind", Kind::Text, true},
        {u"logins[0].disabled", Kind::Bool, false},
        {u"unpolicedLogins", Kind::List, true},
        {u"findings[0].state", Kind::Enum, false},
        {u"databasesNote", Kind::Text, true},
    };
    auto check = [](const std::vector<Place>& places, auto read) {
        for (const Place& place : places) {
            for (const QString& value : WrongValues(place.kind, place.nullable)) {
                const QString document = DocumentWith(place.path, value);
                SCOPED_TRACE(document.toStdString());
                try {
                    read(document);
                    ADD_FAILURE() << "no failure";
                } catch (const JsonError& e) {
                    EXPECT_EQ(e.Path(), u"$."_qs + QString::fromUtf16(place.path));
                }
            }
            if (place.nullable) {
                // Null where it is allowed reads as missing.
                EXPECT_NO_THROW(read(DocumentWith(place.path, u"null"_qs))) << QString::fromUtf16(place.path).toStdString();
            }
        }
    };
    check(report, [](const QString& text) { return MonitorStore::Unpack(Gzip(Utf16(text))); });
    check(inventory, [](const QString& text) { return *document::ReadDocument<ServerInventory>(text); });
}

} // namespace
} // namespace quillmar::store
