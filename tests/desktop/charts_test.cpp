#include "desktop/charts.h"

#include "view_test_support.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

#include "utc.h"

namespace quillmar::desktop {
namespace {

using chart_geometry::Place;
using chart_geometry::PointAt;
using Kind = ChartFigure::Kind;

constexpr double kNear = 1e-9;

void ExpectPoint(QPointF seen, QPointF expected, const std::string& what = {}) {
    EXPECT_NEAR(seen.x(), expected.x(), 1e-6) << what;
    EXPECT_NEAR(seen.y(), expected.y(), 1e-6) << what;
}

TEST(ChartGeometry, PlacesNormalisedPointsInAOneUnitInsetWithYUpwards) {
    const QSizeF size(102, 52);
    struct Case {
        QPointF point;
        QPointF placed;
    };
    const Case cases[] = {
        {{0, 0}, {1, 51}},       {{1, 1}, {101, 1}},     {{0.5, 0.5}, {51, 26}},
        {{0, 1}, {1, 1}},        {{1, 0}, {101, 51}},
        // Outside 0..1 lands outside the inset, unclamped.
        {{-0.5, 1.5}, {-49, -24}},
    };
    for (const Case& c : cases) {
        ExpectPoint(Place(c.point, size), c.placed);
    }
    ExpectPoint(PointAt({10, 10}, 5, -90), {10, 5}, "straight up");
    ExpectPoint(PointAt({10, 10}, 5, 0), {15, 10}, "right");
    ExpectPoint(PointAt({10, 10}, 5, 90), {10, 15}, "straight down: angles turn clockwise");
}

TEST(ChartGeometry, LineDrawsOnePolylineOrNothing) {
    const QSizeF size(200, 60);
    const ChartPoints two{{0, 0}, {1, 1}};
    struct Case {
        const char* name;
        ChartPoints points;
        QSizeF size;
        bool drawn;
    };
    const Case cases[] = {
        {"no points", {}, size, false},
        {"one point", {{0.5, 0.5}}, size, false},
        {"zero width", two, {0, 60}, false},
        {"negative height", two, {200, -1}, false},
        {"two points", two, size, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chart_geometry::Line(c.points, {}, c.size).size(), c.drawn ? 1U : 0U) << c.name;
    }

    const auto figures = chart_geometry::Line(two, {}, size);
    ASSERT_EQ(figures.size(), 1U);
    EXPECT_EQ(figures[0].Shape, Kind::Polyline);
    EXPECT_EQ(figures[0].Points, (QList<QPointF>{{1, 59}, {199, 1}}));
    const ChartPen expected{.Color = QColor(0x1E, 0x90, 0xFF),
                            .Opacity = 1,
                            .Width = 2,
                            .Cap = Qt::FlatCap,
                            .Join = Qt::RoundJoin,
                            .MiterLimit = 10,
                            .Dashes = {}};
    EXPECT_EQ(figures[0].Pen, expected);
    EXPECT_EQ(chart_geometry::Line(two, Qt::red, size)[0].Pen.Color, QColor(Qt::red));
}

TEST(ChartGeometry, MultiLineDrawsTheDashedGridThenEachSeriesInOrder) {
    const QSizeF size(300, 102);
    const ChartSeries solid{{{0, 0}, {0.5, 1}, {1, 0.5}}, QColor(0x3794FF), false};
    const ChartSeries baseline{{{0, 0.5}, {1, 0.5}}, QColor(0xD9822B), true};
    const ChartSeries lonely{{{0, 0.5}}, QColor(0x2E9E4F), false};

    EXPECT_TRUE(chart_geometry::MultiLine({solid}, {}, {0, 100}).empty());
    const auto gridOnly = chart_geometry::MultiLine({}, {}, size);
    ASSERT_EQ(gridOnly.size(), 3U);
    // A quarter, half and three quarters of the inset height, from the bottom.
    const double ys[] = {101 - 0.25 * 100, 101 - 0.5 * 100, 101 - 0.75 * 100};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gridOnly[i].Shape, Kind::Polyline);
        EXPECT_EQ(gridOnly[i].Points, (QList<QPointF>{{0, ys[i]}, {300, ys[i]}})) << i;
        const ChartPen grid{.Color = QColor(0x80, 0x80, 0x80),
                            .Opacity = 1,
                            .Width = 1,
                            .Cap = Qt::FlatCap,
                            .Join = Qt::MiterJoin,
                            .MiterLimit = 10,
                            .Dashes = {2, 4}};
        EXPECT_EQ(gridOnly[i].Pen, grid) << i;
    }
    EXPECT_EQ(chart_geometry::MultiLine({}, Qt::blue, size)[0].Pen.Color, QColor(Qt::blue));

    const auto figures = chart_geometry::MultiLine({solid, lonely, baseline}, {}, size);
    ASSERT_EQ(figures.size(), 5U) << "a series of one point is skipped";
    EXPECT_EQ(figures[3].Points, (QList<QPointF>{{1, 101}, {150, 1}, {299, 51}}));
    EXPECT_EQ(figures[3].Pen, (ChartPen{.Color = QColor(0x3794FF),
                                        .Opacity = 1,
                                        .Width = 2,
                                        .Cap = Qt::FlatCap,
                                        .Join = Qt::RoundJoin,
                                        .MiterLimit = 10,
                                        .Dashes = {}}));
    // The baseline: thinner, 0.6 opacity, dashes of 4 and 3 widths (6 on, 4.5 off).
    EXPECT_EQ(figures[4].Pen, (ChartPen{.Color = QColor(0xD9822B),
                                        .Opacity = 0.6,
                                        .Width = 1.5,
                                        .Cap = Qt::FlatCap,
                                        .Join = Qt::RoundJoin,
                                        .MiterLimit = 10,
                                        .Dashes = {4, 3}}));
}

PieSlice Slice(double value, QColor colour = Qt::red) { return PieSlice{value, colour}; }

TEST(ChartGeometry, PieDrawsNothingForNoShareOrATooSmallRing) {
    struct Case {
        const char* name;
        PieSlices slices;
        QSizeF size;
    };
    const Case cases[] = {
        {"no slices", {}, {100, 100}},
        {"zeros and negatives", {Slice(0), Slice(-3)}, {100, 100}},
        {"not a number", {Slice(std::nan(""))}, {100, 100}},
        {"outer radius 4", {Slice(1), Slice(2)}, {8, 100}},
        {"zero size", {Slice(1)}, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(chart_geometry::Pie(c.slices, c.size).empty()) << c.name;
    }
}

TEST(ChartGeometry, PieOfOneShareIsAClosedRing) {
    // In a 10 x 100 area the outer radius is 5: thickness 2.1 on the radius 3.95.
    const auto figures = chart_geometry::Pie({Slice(0), Slice(7, Qt::green), Slice(-1)}, {10, 100});
    ASSERT_EQ(figures.size(), 1U);
    EXPECT_EQ(figures[0].Shape, Kind::Circle);
    ExpectPoint(figures[0].Centre, {5, 50});
    EXPECT_NEAR(figures[0].Radius, 3.95, kNear);
    EXPECT_NEAR(figures[0].Pen.Width, 2.1, kNear);
    EXPECT_EQ(figures[0].Pen.Color, QColor(Qt::green));
    EXPECT_EQ(figures[0].Pen.Cap, Qt::FlatCap);
    EXPECT_EQ(figures[0].Pen.Join, Qt::MiterJoin);
}

TEST(ChartGeometry, PieArcsRunClockwiseFromTheTopWithAGapAndAShortestSweep) {
    const QSizeF size(200, 100); // radius 50, ring 21, centre line at 39.5
    const QPointF centre(100, 50);
    const double r = 50 - 21.0 / 2;
    struct Arc {
        double start;
        double sweep;
        bool large;
    };
    struct Case {
        const char* name;
        PieSlices slices;
        std::vector<Arc> arcs;
    };
    const Case cases[] = {
        {"two equal slices", {Slice(1), Slice(1)}, {{-90, 178.5, false}, {90, 178.5, false}}},
        {"three to one", {Slice(3), Slice(1)}, {{-90, 268.5, true}, {180, 88.5, false}}},
        // 0.2 degrees of 360 is still drawn, 0.5 long; the next starts 0.2 after it.
        {"a sliver", {Slice(0.2), Slice(359.8)}, {{-90, 0.5, false}, {-89.8, 358.3, true}}},
        {"zeros are left out", {Slice(1), Slice(0), Slice(1)}, {{-90, 178.5, false}, {90, 178.5, false}}},
    };
    for (const Case& c : cases) {
        const auto figures = chart_geometry::Pie(c.slices, size);
        ASSERT_EQ(figures.size(), c.arcs.size()) << c.name;
        for (std::size_t i = 0; i < figures.size(); ++i) {
            const ChartFigure& arc = figures[i];
            const std::string what = std::string(c.name) + " #" + std::to_string(i);
            EXPECT_EQ(arc.Shape, Kind::Arc) << what;
            EXPECT_NEAR(arc.StartDegrees, c.arcs[i].start, kNear) << what;
            EXPECT_NEAR(arc.SweepDegrees, c.arcs[i].sweep, kNear) << what;
            EXPECT_EQ(arc.LargeArc, c.arcs[i].large) << what;
            EXPECT_NEAR(arc.Radius, r, kNear) << what;
            ExpectPoint(arc.Points.at(0), PointAt(centre, r, c.arcs[i].start), what);
            ExpectPoint(arc.Points.at(1), PointAt(centre, r, c.arcs[i].start + c.arcs[i].sweep), what);
        }
    }
    // The first of two equal slices starts straight up and ends just short of the bottom, on the right.
    const auto halves = chart_geometry::Pie({Slice(1), Slice(1)}, size);
    ExpectPoint(halves[0].Points.at(0), {100, 50 - r});
    EXPECT_GT(halves[0].Points.at(1).x(), 100);
    EXPECT_LT(halves[0].Points.at(1).y(), 50 + r);
}

struct Sample {
    DateTime TimeUtc;
    double Value;
};

TEST(Sparkline, ScalesTimeAcrossTheSpanAndValuesAgainstTheTopOrItsFloor) {
    const DateTime t0 = quillmar::test::Utc(2026, 3, 1, 12, 0, 0);
    const auto at = [&](int seconds) { return t0 + TimeSpan::FromSeconds(seconds); };
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        bool percent;
        QList<QPointF> points;
    };
    const Case cases[] = {
        {"no samples", {}, false, {}},
        {"one sample", {{t0, 5}}, false, {}},
        {"percentages against 100", {{t0, 10}, {at(30), 20}, {at(60), 30}}, true, {{0, 0.1}, {0.5, 0.2}, {1, 0.3}}},
        {"percentages above 100 against the largest", {{t0, 250}, {at(10), 125}}, true, {{0, 1}, {1, 0.5}}},
        {"other values against the largest", {{t0, 2}, {at(40), 4}}, false, {{0, 0.5}, {1, 1}}},
        {"all zero", {{t0, 0}, {at(5), 0}}, false, {{0, 0}, {1, 0}}},
        {"negative values", {{t0, -2}, {at(5), -4}}, false, {{0, 0}, {1, 0}}},
        {"negative percentages", {{t0, -2}, {at(5), 50}}, true, {{0, 0}, {1, 0.5}}},
        // The span's floor of a millisecond keeps both on the left edge.
        {"the same instant", {{t0, 1}, {t0, 2}}, false, {{0, 0.5}, {0, 1}}},
        {"uneven times", {{t0, 1}, {at(10), 1}, {at(40), 1}}, false, {{0, 1}, {0.25, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        const ChartPoints points = Sparkline::Of(c.samples, c.percent);
        ASSERT_EQ(points.size(), static_cast<std::size_t>(c.points.size())) << c.name;
        for (std::size_t i = 0; i < points.size(); ++i) {
            ExpectPoint(points[i], c.points[static_cast<qsizetype>(i)], c.name);
        }
    }
    // A sample before the first lies left of the chart: x is not clamped.
    const ChartPoints early = Sparkline::Of(std::vector<Sample>{{at(10), 1}, {t0, 1}, {at(20), 1}}, false);
    EXPECT_NEAR(early[1].x(), -1, kNear);
}

// The charts drawn by Qt Quick, probed on the picture.
class ChartRender : public ::testing::Test {
protected:
    QColor PixelAt(QQuickWindow* window, const QImage& shot, const char* name, QPointF local) {
        auto* item = test::Find<QQuickItem>(window, name);
        EXPECT_NE(item, nullptr) << name;
        if (item == nullptr) return {};
        const QPointF point = item->mapToScene(local);
        return shot.pixelColor(static_cast<int>(point.x()), static_cast<int>(point.y()));
    }

    // True when every pixel of the item's area has the window's background.
    bool Blank(QQuickWindow* window, const QImage& shot, const char* name, const QColor& background) {
        auto* item = test::Find<QQuickItem>(window, name);
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (int y = static_cast<int>(area.top()); y < static_cast<int>(area.bottom()); ++y) {
            for (int x = static_cast<int>(area.left()); x < static_cast<int>(area.right()); ++x) {
                if (shot.pixelColor(x, y) != background) return false;
            }
        }
        return true;
    }
};

TEST_F(ChartRender, DrawsTheLinesGridAndRingInLightAndDark) {
    auto engine = test::MakeEngine();
    test::InBothThemes([&](const QString& theme) {
        std::unique_ptr<QQuickWindow> window(test::MakeWindow(*engine, R"(
Window {
    width: 840; height: 240; color: Theme.background
    Row {
        x: 10; y: 10; spacing: 10
        Column {
            spacing: 10
            LineChart { id: line; objectName: "line"; width: 200; height: 60; stroke: Theme.accent }
            LineChart { objectName: "defaultLine"; width: 200; height: 60 }
            LineChart { objectName: "copied"; width: 200; height: 26; points: line.points; stroke: Theme.ok }
        }
        MultiLineChart { objectName: "multi"; width: 200; height: 102; grid: Theme.baseMedium }
        Column {
            spacing: 10
            PieChart { objectName: "pie"; width: 200; height: 200 }
            PieChart { objectName: "tiny"; width: 8; height: 8 }
        }
        Column {
            PieChart { objectName: "uneven"; width: 170; height: 170 }
        }
    }
})"));
        ASSERT_TRUE(window);
        auto* line = test::Find<LineChart>(window.get(), "line");
        ASSERT_NE(line, nullptr);
        const ChartPoints rising{{0, 0.5}, {0.5, 0.5}, {1, 1}};
        line->SetPoints(rising);
        // A list passes through a QML binding as the same list.
        EXPECT_EQ(test::Find<LineChart>(window.get(), "copied")->Points(), rising);
        test::Find<LineChart>(window.get(), "defaultLine")->SetPoints(ChartPoints{{0, 0.5}, {1, 0.5}});
        test::Find<MultiLineChart>(window.get(), "multi")
            ->SetSeries({ChartSeries{{{0, 0.1}, {0.5, 0.9}, {1, 0.4}}, Theme::Critical(), false},
                         ChartSeries{{{0, 0.6}, {1, 0.6}}, Theme::Ok(), true}});
        test::Find<PieChart>(window.get(), "pie")->SetSlices({Slice(1, Theme::Ok()), Slice(1, Theme::Warning())});
        test::Find<PieChart>(window.get(), "tiny")->SetSlices({Slice(1, Theme::Critical())});
        test::Find<PieChart>(window.get(), "uneven")
            ->SetSlices({Slice(2, Theme::Ok()), Slice(1, Theme::Warning()), Slice(1, Theme::Critical()),
                         Slice(1, Theme::Broken())});

        const QImage shot = test::Shoot(window.get(), QStringLiteral("charts-") + theme);
        const QColor background = Theme::Instance().Background();
        QQuickWindow* w = window.get();

        // A line 2 wide on y = 30 fills the rows 29 and 30 exactly.
        EXPECT_EQ(PixelAt(w, shot, "line", {50, 30}), Theme::Instance().Accent());
        EXPECT_EQ(PixelAt(w, shot, "line", {20, 10}), background);
        EXPECT_EQ(PixelAt(w, shot, "defaultLine", {100, 29}), QColor(0x1E, 0x90, 0xFF));
        EXPECT_EQ(PixelAt(w, shot, "copied", {50, 12}), Theme::Ok());

        // Grid lines at a quarter, half and three quarters from the bottom (101 - f * 100),
        // dashed 2 on and 4 off from the left edge.
        for (const double y : {76.0, 51.0, 26.0}) {
            EXPECT_NE(PixelAt(w, shot, "multi", {0.5, y}), background) << y;
            EXPECT_EQ(PixelAt(w, shot, "multi", {3.5, y}), background) << y;
        }
        EXPECT_EQ(PixelAt(w, shot, "multi", {3.5, 45}), background);
        // The solid series ends at (1, 0.4): its last pixels are the series' colour.
        EXPECT_NE(PixelAt(w, shot, "multi", {197, 60}), background);

        // Two equal slices: a gap left of the top and right of the bottom, the colours exact in the ring
        // (outer radius 100, ring 42 wide).
        EXPECT_EQ(PixelAt(w, shot, "pie", {99.5, 21}), background);
        EXPECT_EQ(PixelAt(w, shot, "pie", {100.5, 179}), background);
        EXPECT_EQ(PixelAt(w, shot, "pie", {110, 21}), Theme::Ok());
        EXPECT_EQ(PixelAt(w, shot, "pie", {179, 100}), Theme::Ok());
        EXPECT_EQ(PixelAt(w, shot, "pie", {21, 100}), Theme::Warning());
        EXPECT_EQ(PixelAt(w, shot, "pie", {100, 100}), background) << "the ring's hole";
        EXPECT_TRUE(Blank(w, shot, "tiny", background)) << "a ring of radius 4 draws nothing";
        // Nothing of the arcs' ends reaches outside the ring or into its hole.
        for (int degrees = 0; degrees < 360; degrees += 3) {
            for (const double radius : {86.5, 48.0}) {
                const QPointF at = PointAt({85, 85}, radius, degrees);
                EXPECT_EQ(PixelAt(w, shot, "uneven", at), background) << degrees << " at " << radius;
            }
        }
    });
}

} // namespace
} // namespace quillmar::desktop
