#include "monitor/store/stored_document.h"

#include "base/errors.h"
#include "monitor/health/monitor_text.h"
#include "document_writer.h"
#include "record_printers.h"

#include <gtest/gtest.h>

#include <tuple>

namespace quillmar::store::document {
namespace {

using test::Fixture;
using test::Gzip;
using test::Utf16;

TEST(StoredDocumentTest, EveryByteOrderMarkNamesItsEncoding) {
    const QString server = QStringLiteral("Zürich-01");
    for (const char* name : {"report-utf8-bom.json.gz", "report-utf16le-bom.json.gz", "report-utf16be-bom.json.gz",
                             "report-utf32le-bom.json.gz", "report-utf32be-bom.json.gz",
                             "report-two-members.json.gz"}) {
        SCOPED_TRACE(name);
        const QString text = Decompress(Fixture(name));
        ASSERT_TRUE(text.startsWith(u"{\"target\":{")) << text.left(20).toStdString();
        const json::Value value = ParseStrict(text);
        EXPECT_EQ(value.Find(u"target")->Find(u"server")->String(), server);
    }
    // Without a mark the text is taken as UTF-16: UTF-8 then reads as
    // something that is not JSON.
    EXPECT_THROW(ParseStrict(Decompress(Fixture("report-utf8.json.gz"))), JsonError);
}

TEST(StoredDocumentTest, InvalidBytesBecomeReplacementCharacters) {
    const QChar bad = QChar::ReplacementCharacter;
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const std::vector<Case> cases{
        {QByteArray("\xef\xbb\xbf" "a\xff" "b"), u"a"_qs + bad + u"b"_qs},
        {QByteArray("\xef\xbb\xbf" "a\xc3"), u"a"_qs + bad},
        // An odd byte at the end of UTF-16.
        {QByteArray("a\0b", 3), u"a"_qs + bad},
        // An unpaired surrogate.
        {Utf16(u"x"_qs) + QByteArray("\x00\xd8", 2) + Utf16(u"y"_qs), u"x"_qs + bad + u"y"_qs},
        // A second mark is text.
        {QByteArray("\xff\xfe") + Utf16(u"\uFEFFz"_qs), u"\uFEFFz"_qs},
        {QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(DecodeText(c.bytes), c.text);
    }
}

TEST(StoredDocumentTest, DamagedStreamsFailAndEmptyOnesReadAsNoText) {
    const QByteArray good = Fixture("full-report.json.gz");
    EXPECT_THROW(Inflate(QByteArray("{\"target\":1}")), FormatError);
    for (qsizetype cut = 1; cut < good.size(); cut += 7) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(Inflate(good.left(cut)), FormatError);
    }
    EXPECT_THROW(Inflate(good + QByteArray("trailing")), FormatError);
    QByteArray flipped = good;
    flipped[good.size() - 6] = static_cast<char>(flipped[good.size() - 6] ^ 0x55); // the CRC
    EXPECT_THROW(Inflate(flipped), FormatError);

    EXPECT_TRUE(Decompress(QByteArray()).isEmpty());
    EXPECT_TRUE(Decompress(Gzip(QByteArray())).isEmpty());
    EXPECT_THROW(ParseStrict(QString()), JsonError);
}

TEST(StoredDocumentTest, UnpackedSizeIsCapped) {
    const QByteArray data(4096, ' ');
    EXPECT_EQ(Inflate(Gzip(data), data.size()).size(), data.size());
    try {
        Inflate(Gzip(data), data.size() - 1);
        ADD_FAILURE() << "no failure";
    } catch (const health::MonitorException& e) {
        EXPECT_EQ(e.Message(), TooLargeText(data.size() - 1));
    }
    EXPECT_EQ(TooLargeText(kMaxUnpackedBytes), u"A stored document is larger than 64 MB unpacked; it was not read."_qs);
}

TEST(StoredDocumentTest, StrictJsonRefusesCommentsTrailingCommasAndDeepNesting) {
    EXPECT_THROW(ParseStrict(u"{\"a\":1,}"_qs), JsonError);
    EXPECT_THROW(ParseStrict(u"{\"a\":1 /* no */}"_qs), JsonError);
    EXPECT_THROW(ParseStrict(u"{\"a\":NaN}"_qs), JsonError);
    EXPECT_THROW(ParseStrict(u"{} {}"_qs), JsonError);
    EXPECT_NO_THROW(ParseStrict(QString(64, u'[') + QString(64, u']')));
    EXPECT_THROW(ParseStrict(QString(65, u'[') + QString(65, u']')), JsonError);
}

// A record made only for these tests, with one member of every kind.
struct Row {
    QString Name{};
    int Count = 0;
    bool operator==(const Row&) const = default;
    static constexpr QStringView TypeName = u"Row";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Name", &Row::Name), Member(u"Count", &Row::Count)};
    }
};

struct Probe {
    health::HealthState State = health::HealthState::Ok;
    QString Summary{};
    std::optional<int> Percent{};
    qint64 Big = 0;
    double Ratio = 0;
    bool Flag = false;
    DateTime TimeUtc{};
    std::optional<DateTime> MaybeUtc{};
    SharedList<Row> Rows{};
    std::optional<SharedList<Row>> Recent{};
    SharedList<QString> Names{};
    Row Nested{};
    std::optional<Row> Extra{};
    static constexpr QStringView TypeName = u"Probe";
    static constexpr auto Fields() {
        return std::tuple{Member(u"State", &Probe::State),
                          Member(u"Summary", &Probe::Summary),
                          Member(u"Percent", &Probe::Percent),
                          Member(u"Big", &Probe::Big),
                          Member(u"Ratio", &Probe::Ratio),
                          Member(u"Flag", &Probe::Flag),
                          Member(u"TimeUtc", &Probe::TimeUtc),
                          Member(u"MaybeUtc", &Probe::MaybeUtc),
                          Member(u"Rows", &Probe::Rows),
                          Member(u"Recent", &Probe::Recent),
                          Member(u"Names", &Probe::Names),
                          Member(u"Nested", &Probe::Nested),
                          Member(u"Extra", &Probe::Extra)};
    }
};

Probe Read(const QString& text) {
    const json::Value value = ParseStrict(text);
    return ReadValue<Probe>(json::Node(value));
}

TEST(StoredDocumentContractTest, ReadsEveryKindAndTakesDefaultsForMissingMembers) {
    const Probe p = Read(
        u"{\"state\":\"Critical\",\"summary\":\"s\",\"percent\":7,\"big\":9000000000,\"ratio\":1.5,\"flag\":true,"
        u"\"timeUtc\":\"2026-12-01T08:30:15.5Z\",\"maybeUtc\":\"2026-12-01T08:30:15\",\"rows\":[{\"name\":\"a\","
        u"\"count\":1},null],\"recent\":[],\"names\":[\"x\",null],\"nested\":{\"count\":3},\"unknown\":{\"deep\":[1,"
        u"{\"x\":null}]}}"_qs);
    EXPECT_EQ(p.State, health::HealthState::Critical);
    EXPECT_EQ(p.Summary, u"s"_qs);
    EXPECT_EQ(p.Percent, 7);
    EXPECT_EQ(p.Big, 9000000000);
    EXPECT_EQ(p.Ratio, 1.5);
    EXPECT_TRUE(p.Flag);
    EXPECT_EQ(p.TimeUtc, DateTime::FromParts(2026, 12, 1, 8, 30, 15, 500, DateTimeKind::Utc));
    EXPECT_EQ(p.TimeUtc.Kind(), DateTimeKind::Utc);
    ASSERT_TRUE(p.MaybeUtc);
    EXPECT_EQ(p.MaybeUtc->Kind(), DateTimeKind::Unspecified);
    ASSERT_EQ(p.Rows.size(), 2u);
    EXPECT_EQ(p.Rows[0], (Row{u"a"_qs, 1}));
    EXPECT_EQ(p.Rows[1], Row{});
    ASSERT_TRUE(p.Recent);
    EXPECT_TRUE(p.Recent->empty());
    EXPECT_EQ(p.Names.Items(), (std::vector<QString>{u"x"_qs, QString()}));
    EXPECT_EQ(p.Nested, (Row{QString(), 3}));
    EXPECT_FALSE(p.Extra);

    const Probe empty = Read(u"{}"_qs);
    EXPECT_EQ(empty.State, health::HealthState::Ok);
    EXPECT_TRUE(empty.Summary.isNull());
    EXPECT_FALSE(empty.Percent);
    EXPECT_EQ(empty.TimeUtc, DateTime{});
    EXPECT_FALSE(empty.Recent);
    EXPECT_TRUE(empty.Rows.empty());
}

TEST(StoredDocumentContractTest, MemberNamesMatchExactlyAndTheLastOfTwoCounts) {
    EXPECT_EQ(Read(u"{\"State\":\"Critical\",\"SUMMARY\":\"s\"}"_qs).State, health::HealthState::Ok);
    EXPECT_EQ(Read(u"{\"percent\":1,\"percent\":2}"_qs).Percent, 2);
    EXPECT_TRUE(Read(u"{\"summary\":null,\"percent\":null,\"rows\":null,\"nested\":null}"_qs).Summary.isNull());
}

TEST(StoredDocumentContractTest, EnumerationsByNameOrNumberKeepNumbersWithoutMember) {
    using health::HealthState;
    struct Case {
        const char16_t* json;
        HealthState state;
    };
    for (const Case& c : std::vector<Case>{{u"\"warning\"", HealthState::Warning},
                                           {u"\" Warning \"", HealthState::Warning},
                                           {u"\"1\"", HealthState::Warning},
                                           {u"1", HealthState::Warning},
                                           {u"9", static_cast<HealthState>(9)},
                                           {u"-3", static_cast<HealthState>(-3)}}) {
        SCOPED_TRACE(QString::fromUtf16(c.json).toStdString());
        const Probe p = Read(u"{\"state\":"_qs + QString::fromUtf16(c.json) + u"}"_qs);
        EXPECT_EQ(p.State, c.state);
    }
    EXPECT_EQ(quillmar::NameOf(static_cast<HealthState>(9)), u"9"_qs);
}

TEST(StoredDocumentContractTest, WrongKindsFailNamingThePath) {
    struct Case {
        const char16_t* json;
        const char16_t* path;
    };
    const std::vector<Case> cases{
        {u"{\"state\":null}", u"$.state"},
        {u"{\"state\":\"Fine\"}", u"$.state"},
        {u"{\"state\":1.0}", u"$.state"},
        {u"{\"state\":4294967296}", u"$.state"},
        {u"{\"percent\":\"7\"}", u"$.percent"},
        {u"{\"percent\":7.5}", u"$.percent"},
        {u"{\"percent\":2147483648}", u"$.percent"},
        {u"{\"big\":1e3}", u"$.big"},
        {u"{\"big\":null}", u"$.big"},
        {u"{\"ratio\":\"1.5\"}", u"$.ratio"},
        {u"{\"flag\":1}", u"$.flag"},
        {u"{\"timeUtc\":null}", u"$.timeUtc"},
        {u"{\"timeUtc\":\"yesterday\"}", u"$.timeUtc"},
        {u"{\"summary\":3}", u"$.summary"},
        {u"{\"rows\":{}}", u"$.rows"},
        {u"{\"rows\":[{\"count\":\"x\"}]}", u"$.rows[0].count"},
        {u"{\"names\":[1]}", u"$.names[0]"},
        {u"{\"nested\":[]}", u"$.nested"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.json).toStdString());
        try {
            Read(QString::fromUtf16(c.json));
            ADD_FAILURE() << "no failure";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.Path(), QString::fromUtf16(c.path));
        }
    }
    EXPECT_THROW(ReadValue<Probe>(json::Node(ParseStrict(u"[]"_qs))), JsonError);
}

TEST(StoredDocumentContractTest, WrittenRecordsReadBackAsTheyWereThroughTheWholeEnvelope) {
    Probe p;
    p.State = health::HealthState::NotAvailable;
    p.Summary = u"Zürich \"quoted\" \\ \u2026"_qs;
    p.Percent = -7;
    p.Big = std::numeric_limits<qint64>::min();
    p.Ratio = 0.1 + 0.2;
    p.Flag = true;
    p.TimeUtc = DateTime::FromTicks(DateTime::FromParts(2026, 12, 1, 8, 30, 15).Ticks() + 1234567, DateTimeKind::Utc);
    p.MaybeUtc = DateTime::FromParts(2026, 1, 2, 3, 4, 5, 0, DateTimeKind::Utc);
    p.Rows = SharedList<Row>{Row{u"a"_qs, 1}, Row{u""_qs, 0}};
    p.Recent = SharedList<Row>{};
    p.Names = SharedList<QString>{u"x"_qs, u"y"_qs};
    p.Nested = Row{u"n"_qs, 2};
    p.Extra = Row{u"e"_qs, 3};
    const json::Value written = test::WriteRecord(p);
    EXPECT_EQ(written.Find(u"timeUtc")->String(), u"2026-12-01T08:30:15.1234567Z"_qs);
    EXPECT_EQ(written.Find(u"maybeUtc")->String(), u"2026-01-02T03:04:05Z"_qs);

    const QString text = QString::fromUtf8(json::Write(written));
    const Probe back = ReadValue<Probe>(json::Node(ParseStrict(Decompress(Gzip(Utf16(text))))));
    EXPECT_EQ(test::WriteRecord(back), written);
    EXPECT_EQ(back.TimeUtc, p.TimeUtc);
    EXPECT_EQ(back.Ratio, p.Ratio);
}

// An area result and a report of two areas, made only for these tests.
struct ProbeArea {
    health::HealthState State = health::HealthState::Ok;
    QString Summary{};
    int Count = 0;
    static constexpr health::HealthArea Area = health::HealthArea::Disk;
    static ProbeArea Failure(health::HealthState state, QString summary) { return {state, std::move(summary), 0}; }
    bool operator==(const ProbeArea&) const = default;
    static constexpr QStringView TypeName = u"ProbeArea";
    static constexpr auto Fields() {
        return std::tuple{Member(u"State", &ProbeArea::State),
                          Member(u"Summary", &ProbeArea::Summary),
                          Member(u"Count", &ProbeArea::Count)};
    }
};

struct ProbeReport {
    ProbeArea Disk{};
    std::optional<ProbeArea> Extra{};
    static constexpr QStringView TypeName = u"ProbeReport";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Disk", &ProbeReport::Disk),
                          Member(u"Extra", &ProbeReport::Extra)};
    }
};

TEST(StoredDocumentContractTest, AnAreaMissingFromItsReportReadsAsNotAvailable) {
    const ProbeArea missing{health::HealthState::NotAvailable, MissingAreaText(), 0};
    auto read = [](const char16_t* text) {
        return ReadValue<ProbeReport>(json::Node(ParseStrict(QString::fromUtf16(text))));
    };
    EXPECT_EQ(read(u"{}").Disk, missing);
    EXPECT_EQ(read(u"{\"disk\":null}").Disk, missing);
    EXPECT_FALSE(read(u"{}").Extra);
    // The area is the type's: what the document says of it is skipped.
    EXPECT_EQ(read(u"{\"disk\":{\"state\":\"Warning\",\"count\":2,\"area\":\"Cpu\"}}").Disk,
              (ProbeArea{health::HealthState::Warning, QString(), 2}));
    EXPECT_EQ(test::Write(read(u"{\"disk\":{\"summary\":\"s\"}}").Disk),
              ParseStrict(u"{\"state\":\"Ok\",\"summary\":\"s\",\"count\":0,\"area\":\"Disk\"}"_qs));
    EXPECT_EQ(MissingAreaText(), u"Not kept in the stored report."_qs);
}

} // namespace
} // namespace quillmar::store::document
