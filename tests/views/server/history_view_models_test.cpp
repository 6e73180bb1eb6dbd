#include "views/server/history_view_models.h"

#include "views/common/monitor_words.h"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "run_task.h"
#include "utc.h"

namespace quillmar::views {
namespace {

using health::HealthArea;
using health::HealthState;
using store::MetricMap;
using store::MetricPoint;
using store::MetricSeries;
using quillmar::test::Utc;

const DateTime kTo = Utc(2026, 5, 4, 12, 0);
const DateTime kFrom = kTo.AddHours(-6);

// Points every `minutes` from `start` with the values given.
MetricSeries Points(DateTime start, int minutes, std::vector<double> values) {
    std::vector<MetricPoint> points;
    for (std::size_t i = 0; i < values.size(); ++i) points.push_back({start.AddMinutes(minutes * static_cast<double>(i)), values[i]});
    return MetricSeries(std::move(points));
}

desktop::OwnedTask<void> Record(std::vector<qint64>& opened, qint64 id) {
    opened.push_back(id);
    co_return;
}

class HistoryViewModelsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    static QString Detail(LegendViewModel* row) { return row->Detail().value_or(QStringLiteral("<none>")); }
};

TEST_F(HistoryViewModelsTest, AnEmptyChartDrawsThreeEmptyLines) {
    HistoryChartViewModel chart;
    EXPECT_TRUE(chart.ShowBaseline());
    QSignalSpy series(&chart, &HistoryChartViewModel::seriesChanged);
    QSignalSpy shown(&chart, &HistoryChartViewModel::showBaselineChanged);
    chart.SetShowBaseline(false); // draws before any read
    EXPECT_EQ(series.count(), 1);
    EXPECT_EQ(shown.count(), 1);
    ASSERT_EQ(chart.Series().size(), 3);
    for (const auto& line : chart.Series()) {
        EXPECT_TRUE(line.Points.empty());
        EXPECT_FALSE(line.Dashed);
    }
    const auto legend = chart.LegendRows();
    ASSERT_EQ(legend.size(), 3u);
    EXPECT_EQ(legend[0]->Title(), QStringLiteral("SQL Server CPU"));
    EXPECT_EQ(legend[2]->Title(), QStringLiteral("Batch requests/sec"));
    for (LegendViewModel* row : legend) EXPECT_EQ(row->Latest(), QStringLiteral("-"));
    EXPECT_EQ(Detail(legend[0]), QStringLiteral("<none>"));
    EXPECT_EQ(Detail(legend[2]), QStringLiteral("to 1"));
    EXPECT_EQ(chart.Caption(), QStringLiteral("Not enough checks kept yet to draw lines."));
}

TEST_F(HistoryViewModelsTest, DrawsThePeriodAgainstTheWeekBefore) {
    HistoryChartViewModel chart;
    MetricMap metrics{{QStringLiteral("cpu.sql_percent"), Points(kFrom, 60, {10, 20, 130, 9.94, 9.96})},
                      {QStringLiteral("activity.batch_requests_per_sec"), Points(kFrom, 180, {0.1, 0.4})}};
    MetricMap week{{QStringLiteral("cpu.sql_percent"), Points(kFrom, 120, {20, 40})},
                   {QStringLiteral("memory.used_percent"), Points(kFrom, 0, {50})},
                   {QStringLiteral("activity.batch_requests_per_sec"), Points(kFrom, 60, {0.3, 0.2})}};
    chart.SetData(metrics, week, kFrom, kTo);
    chart.Draw();

    // Dashed lines first (those with two week-ago points), then the three solid ones.
    ASSERT_EQ(chart.Series().size(), 5);
    EXPECT_TRUE(chart.Series()[0].Dashed);
    EXPECT_EQ(chart.Series()[0].Color, QColor(QStringLiteral("#3794FF")));
    EXPECT_TRUE(chart.Series()[1].Dashed);
    EXPECT_EQ(chart.Series()[1].Color, QColor(QStringLiteral("#D9822B")));
    const auto& cpu = chart.Series()[2].Points;
    ASSERT_EQ(cpu.size(), 5u);
    EXPECT_EQ(cpu[0], QPointF(0, 0.1));
    EXPECT_EQ(cpu[2], QPointF(2.0 / 6, 1)) << "a share above 100% sits on the top edge";
    EXPECT_TRUE(chart.Series()[3].Points.empty()) << "memory has no points in the period";
    // Requests: top 1 (0.4 at most, now and a week ago), a dashed line on the same scale.
    EXPECT_EQ(chart.Series()[4].Points[1], QPointF(0.5, 0.4));
    EXPECT_EQ(chart.Series()[1].Points[0], QPointF(0, 0.3));

    const auto legend = chart.LegendRows();
    EXPECT_EQ(legend[0]->Latest(), QStringLiteral("10%"));
    EXPECT_EQ(Detail(legend[0]), QStringLiteral("a week ago 30% on average"));
    EXPECT_EQ(legend[1]->Latest(), QStringLiteral("-"));
    EXPECT_EQ(Detail(legend[1]), QStringLiteral("a week ago 50% on average")) << "one week-ago point: no line, but an average";
    EXPECT_EQ(legend[2]->Latest(), QStringLiteral("0.4"));
    EXPECT_EQ(Detail(legend[2]), QStringLiteral("a week ago 0.3 on average, to 1"));
    EXPECT_EQ(legend[0]->Brush(), QColor(QStringLiteral("#3794FF")));
    const QString period = MonitorWords::Local(kFrom) + QStringLiteral(" to ") + MonitorWords::Local(kTo);
    EXPECT_EQ(chart.Caption(), period + QStringLiteral(". The dashed lines are the same time a week ago."));

    chart.SetShowBaseline(false);
    EXPECT_EQ(chart.Series().size(), 3);
    EXPECT_EQ(chart.Caption(), period);
    EXPECT_EQ(Detail(chart.LegendRows()[0]), QStringLiteral("a week ago 30% on average")) << "the legend keeps the week";

    chart.SetShowBaseline(true);
    chart.SetData(metrics, MetricMap{{QStringLiteral("cpu.sql_percent"), Points(kFrom, 0, {5})}}, kFrom, kTo);
    chart.Draw();
    EXPECT_EQ(chart.Caption(), period + QStringLiteral(". One check was kept a week ago, too few for a line."));
    chart.SetData(metrics, MetricMap{{QStringLiteral("cpu.sql_percent"), MetricSeries()}}, kFrom, kTo);
    chart.Draw();
    EXPECT_EQ(chart.Caption(), period + QStringLiteral(". No checks were kept a week ago."));
}

TEST_F(HistoryViewModelsTest, WritesValuesInTheCulture) {
    EXPECT_EQ(HistoryChartViewModel::Write(9.94, QStringLiteral("%")), QStringLiteral("9.9%"));
    EXPECT_EQ(HistoryChartViewModel::Write(9.96, QStringLiteral("%")), QStringLiteral("10%"));
    EXPECT_EQ(HistoryChartViewModel::Write(1234.6, QString()), QStringLiteral("1,235"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(HistoryChartViewModel::Write(4.25, QString()), QStringLiteral("4,3"));
}

TEST_F(HistoryViewModelsTest, SmallChartsRunOverTheirOwnPoints) {
    const ChartViewModel none(QStringLiteral("SQL Server CPU"), QStringLiteral("%"), MetricSeries());
    EXPECT_EQ(none.Title(), QStringLiteral("SQL Server CPU"));
    EXPECT_TRUE(none.Points().empty());
    EXPECT_EQ(none.Caption(), QStringLiteral("Nothing kept yet."));

    const ChartViewModel one(QStringLiteral("SQL Server CPU"), QStringLiteral("%"), Points(kFrom, 5, {42.5}));
    EXPECT_EQ(one.Title(), QStringLiteral("SQL Server CPU: 42.5%"));
    EXPECT_EQ(one.Caption(), QStringLiteral("One point so far."));

    const ChartViewModel over(QStringLiteral("SQL Server CPU"), QStringLiteral("%"), Points(kFrom, 30, {50, 150, 75}));
    ASSERT_EQ(over.Points().size(), 3u);
    EXPECT_EQ(over.Points()[1], QPointF(0.5, 1)) << "the scale grows to the highest value";
    EXPECT_EQ(over.Points()[2], QPointF(1, 0.5));
    EXPECT_EQ(over.Caption(), MonitorWords::Local(kFrom) + QStringLiteral(" to ") + MonitorWords::Local(kFrom.AddMinutes(60)) +
                                  QStringLiteral(", highest 150%"));

    const ChartViewModel blocked(QStringLiteral("Blocked sessions"), QString(), Points(kFrom, 0, {0, 0}));
    EXPECT_EQ(blocked.Points()[0], QPointF(0, 0)) << "no span and no value: a top of 1 and a tiny span";
    EXPECT_EQ(blocked.Title(), QStringLiteral("Blocked sessions: 0"));
}

TEST_F(HistoryViewModelsTest, CheckRowsSayTheWorstFirst) {
    const auto area = [](HealthArea a, HealthState s, const char* summary) {
        return store::AreaSummary{a, s, QString::fromLatin1(summary)};
    };
    store::CheckSummary check;
    check.CheckId = 41;
    check.CheckedUtc = kTo;
    check.Overall = HealthState::Critical;
    check.Areas = SharedList<store::AreaSummary>({area(HealthArea::Cpu, HealthState::Warning, "CPU at 85%."),
                                                  area(HealthArea::Memory, HealthState::Ok, "Memory fine."),
                                                  area(HealthArea::Disk, HealthState::Failed, "Disk not read."),
                                                  area(HealthArea::Backups, HealthState::Warning, "Backups old."),
                                                  area(HealthArea::LogSpace, HealthState::Critical, "Log full.")});
    std::vector<qint64> opened;
    CheckRowViewModel row(check, [&opened](qint64 id) { return Record(opened, id); });
    EXPECT_TRUE(row.IsCritical());
    EXPECT_EQ(row.When(), MonitorWords::Local(kTo));
    EXPECT_EQ(row.Line(), QStringLiteral("Log full. Disk not read. CPU at 85%. Backups old."));
    quillmar::test::RunTask(row.OpenAsync());
    EXPECT_EQ(opened, std::vector<qint64>{41});

    check.Error = QStringLiteral("The server could not be reached.");
    EXPECT_EQ(CheckRowViewModel(check, {}).Line(), *check.Error);
    check.Error.reset();
    check.Areas = SharedList<store::AreaSummary>(
        {area(HealthArea::Cpu, HealthState::Ok, "fine"), area(HealthArea::Disk, HealthState::NotAvailable, "n/a")});
    EXPECT_EQ(CheckRowViewModel(check, {}).Line(), QStringLiteral("All fine"));
}

} // namespace
} // namespace quillmar::views
