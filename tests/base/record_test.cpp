#include "base/record.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <vector>

using namespace quillmar;

namespace probe {

// Another test of this program may bring json::Member into sight.
using quillmar::Member;

enum class Color : int { Red = 0, Green = 1 };
inline constexpr std::array<QStringView, 2> kColorNames{u"Red", u"Green"};
constexpr std::span<const QStringView> EnumNames(Color) { return kColorNames; }

struct Inner {
    int Id = 0;

    bool operator==(const Inner&) const = default;
    static constexpr QStringView TypeName = u"Inner";
    static constexpr auto Fields() { return std::tuple{Member(u"Id", &Inner::Id)}; }
    QString ToString() const { return TextOf(*this); }
};

struct Outer {
    QString Name{};
    bool Flag = false;
    qint64 Count = 0;
    Real Ratio = 0;
    std::optional<Real> Rate{};
    Color Shade = Color::Red;
    std::optional<QString> Note{};
    Inner Child{};
    SharedList<Inner> Children{};
    DateTime Day{};

    int Twice() const { return static_cast<int>(Count) * 2; }

    bool operator==(const Outer&) const = default;
    static constexpr QStringView TypeName = u"Outer";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Name", &Outer::Name),   Member(u"Flag", &Outer::Flag),
                          Member(u"Count", &Outer::Count), Member(u"Ratio", &Outer::Ratio),
                          Member(u"Rate", &Outer::Rate),   Member(u"Shade", &Outer::Shade),
                          Member(u"Note", &Outer::Note),   Member(u"Child", &Outer::Child),
                          Member(u"Children", &Outer::Children),
                          Member(u"Day", &Outer::Day, &DayText)};
    }
    static constexpr auto Shown() { return std::tuple{Computed(u"Twice", &Outer::Twice)}; }
    QString ToString() const { return TextOf(*this); }
};

} // namespace probe

namespace {

constexpr double kRecordNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RecordReal, NotANumberEqualsItselfAndNothingElse) {
    EXPECT_EQ(Real(kRecordNaN), Real(kRecordNaN));
    EXPECT_NE(Real(kRecordNaN), Real(0));
    EXPECT_NE(Real(1), Real(kRecordNaN));
    EXPECT_EQ(Real(0.0), Real(-0.0));
    EXPECT_EQ(std::optional<Real>(kRecordNaN), std::optional<Real>(kRecordNaN));
    EXPECT_NE(std::optional<Real>(kRecordNaN), std::optional<Real>());

    probe::Outer a;
    a.Ratio = kRecordNaN;
    a.Rate = kRecordNaN;
    probe::Outer b = a;
    EXPECT_EQ(a, b);
    b.Rate = 1.5;
    EXPECT_NE(a, b);
}

TEST(RecordText, ListsTheStoredMembersThenTheWorkedOutOnes) {
    probe::Outer record;
    record.Name = u"x, y"_qs;
    record.Flag = true;
    record.Count = 21;
    record.Ratio = 0.1;
    record.Shade = probe::Color::Green;
    record.Child = {7};
    record.Children = SharedList<probe::Inner>(std::vector<probe::Inner>{{1}});
    record.Day = DateTime::FromParts(2026, 3, 4, 5, 6, 7);
    EXPECT_EQ(record.ToString(),
              u"Outer { Name = x, y, Flag = True, Count = 21, Ratio = 0.1, Rate = , Shade = Green, Note = , "
              u"Child = Inner { Id = 7 }, Children = SharedList<Inner>, Day = 03/04/2026, Twice = 42 }"_qs);

    record.Shade = static_cast<probe::Color>(5);
    record.Rate = 2;
    record.Note = u""_qs;
    EXPECT_EQ(record.ToString(),
              u"Outer { Name = x, y, Flag = True, Count = 21, Ratio = 0.1, Rate = 2, Shade = 5, Note = , "
              u"Child = Inner { Id = 7 }, Children = SharedList<Inner>, Day = 03/04/2026, Twice = 42 }"_qs);
}

TEST(RecordHash, FollowsEqualityOverTheStoredMembers) {
    probe::Inner a{3};
    probe::Inner b{3};
    EXPECT_EQ(HashOf(a), HashOf(b));
    EXPECT_EQ(HashOf(a, 9), HashOf(b, 9));
    b.Id = 4;
    EXPECT_NE(HashOf(a), HashOf(b));
}

TEST(RecordFields, AGenericReaderSeesEachMembersNameAndType) {
    std::vector<QString> names;
    int optionals = 0;
    ForEachField<probe::Outer>([&](const auto& field) {
        names.push_back(field.name.toString());
        using T = typename std::remove_cvref_t<decltype(field)>::Type;
        if constexpr (quillmar::detail::IsOptional<T>::value) ++optionals;
    });
    EXPECT_EQ(names, (std::vector<QString>{u"Name"_qs, u"Flag"_qs, u"Count"_qs, u"Ratio"_qs, u"Rate"_qs,
                                           u"Shade"_qs, u"Note"_qs, u"Child"_qs, u"Children"_qs, u"Day"_qs}));
    EXPECT_EQ(optionals, 2);
}

} // namespace
