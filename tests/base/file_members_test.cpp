#include "base/file_members.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

using namespace quillmar;

namespace probe_files {

struct Limits {
    int WarningPercent = 80;
    int CriticalPercent = 95;
    int MaxRows = 50;

    bool operator==(const Limits&) const = default;
    static constexpr QStringView TypeName = u"Limits";
    static constexpr auto Fields() {
        return std::tuple{Member(u"WarningPercent", &Limits::WarningPercent),
                          Member(u"CriticalPercent", &Limits::CriticalPercent), Member(u"MaxRows", &Limits::MaxRows)};
    }
};

struct Entry {
    std::optional<QString> Name;
    std::optional<bool> Enabled;
    bool operator==(const Entry&) const = default;
    static constexpr QStringView TypeName = u"Entry";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Name", &Entry::Name), Member(u"Enabled", &Entry::Enabled)};
    }
};

struct Document {
    std::optional<QString> Title;
    FileMembers<Limits> Flat;
    std::optional<std::vector<std::optional<Entry>>> Entries;
    std::optional<FileMembers<Limits>> Nested;
    std::optional<std::vector<std::pair<QString, std::optional<QString>>>> Words;
    bool operator==(const Document&) const = default;
    static constexpr QStringView TypeName = u"Document";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Title", &Document::Title), Member(u"Flat", &Document::Flat),
                          Member(u"Entries", &Document::Entries), Member(u"Nested", &Document::Nested),
                          Member(u"Words", &Document::Words)};
    }
};

} // namespace probe_files

using probe_files::Document;
using probe_files::Limits;

TEST(FileMembersTest, NamesFollowTheMemberTableInCamelCase) {
    EXPECT_EQ(CamelName(u"CpuWarningPercent"), u"cpuWarningPercent"_qs);
    EXPECT_EQ(CamelName(u"AtATime"), u"atATime"_qs);
    EXPECT_EQ(CamelName(u"X"), u"x"_qs);
    EXPECT_EQ(CamelName(u""), QString());
    EXPECT_EQ(FileName(&Limits::MaxRows), u"maxRows"_qs);
}

TEST(FileMembersTest, KeepOnlyWhatDiffersAndLayItOverTheDefaults) {
    const FileMembers<Limits> changed = FileMembers<Limits>::Changed({80, 99, 7});
    EXPECT_EQ(changed.Get(&Limits::WarningPercent), std::nullopt);
    EXPECT_EQ(changed.Get(&Limits::CriticalPercent), 99);
    EXPECT_EQ(changed.Get(&Limits::MaxRows), 7);
    EXPECT_EQ(changed.Over(), (Limits{80, 99, 7}));
    EXPECT_EQ(FileMembers<Limits>::Changed({}), FileMembers<Limits>{});

    FileMembers<Limits> given;
    given.Get(&Limits::WarningPercent) = 1;
    EXPECT_EQ(given.Over({2, 3, 4}), (Limits{1, 3, 4}));
}

TEST(FileMembersTest, FilesReadAndWriteThroughTheTables) {
    const FileFormat format{.ignoreCase = true};
    const QByteArray text = R"({
  "TITLE": "t",
  "criticalPercent": 90,
  "warningPercent": null,
  "entries": [{"name": "a", "enabled": true}, null],
  "nested": {"maxRows": 3},
  "words": {"b": "x", "a": null}
})";
    const json::Value root = json::Parse(text, json::ParseOptions::Strict(1 << 20));
    const Document read = format.Read<Document>(json::Node(root));
    EXPECT_EQ(read.Title, u"t"_qs);
    EXPECT_EQ(read.Flat.Over(), (Limits{80, 90, 50}));
    ASSERT_TRUE(read.Entries);
    EXPECT_EQ(read.Entries->size(), 2u);
    EXPECT_EQ(read.Entries->at(0)->Name, u"a"_qs);
    EXPECT_EQ(read.Entries->at(1), std::nullopt);
    ASSERT_TRUE(read.Nested);
    EXPECT_EQ(read.Nested->Over(), (Limits{80, 95, 3}));
    EXPECT_EQ(read.Words->at(1).second, std::nullopt);

    // Written in table order, the flat members in their record's place,
    // absent members left out.
    EXPECT_EQ(json::Write(format.Write(read)),
              QByteArray(R"({"title":"t","criticalPercent":90,"entries":[{"name":"a","enabled":true},null],)"
                         R"("nested":{"maxRows":3},"words":{"b":"x","a":null}})"));

    // A value of the wrong kind names its path; names count their case
    // unless the format says otherwise.
    struct Case {
        const char* text;
        const char* path;
    } cases[] = {
        {R"({"maxRows": "3"})", "$.maxRows"},
        {R"({"entries": {}})", "$.entries"},
        {R"({"entries": [5]})", "$.entries[0]"},
        {R"({"nested": []})", "$.nested"},
        {R"({"words": {"a": 1}})", "$.words.a"},
        {R"([])", "$"},
    };
    for (const auto& c : cases) {
        const json::Value value = json::Parse(c.text, json::ParseOptions::Strict(1 << 20));
        try {
            (void)format.Read<Document>(json::Node(value));
            ADD_FAILURE() << c.text;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.Path(), QString::fromUtf8(c.path)) << c.text;
        }
    }
    const json::Value upper = json::Parse(R"({"TITLE": "t"})", json::ParseOptions::Strict(1 << 20));
    EXPECT_EQ(FileFormat{}.Read<Document>(json::Node(upper)).Title, std::nullopt);
}
