#include "views/server/history_view_models.h"

#include "base/format.h"
#include "monitor/health/health_rules.h"
#include "views/common/monitor_words.h"
#include "views/server/culture_numbers.h"

#include <QStringList>

#include <algorithm>

namespace quillmar::views {

using health::HealthState;
using store::MetricPoint;
using store::MetricSeries;

LegendViewModel::LegendViewModel(QString title, QString latest, std::optional<QString> weekAgo, std::optional<QString> range,
                                 QColor brush, QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      latest_(std::move(latest)),
      weekAgo_(std::move(weekAgo)),
      range_(std::move(range)),
      brush_(brush) {}

std::optional<QString> LegendViewModel::Detail() const {
    QStringList parts;
    if (weekAgo_) parts.append(*weekAgo_);
    if (range_) parts.append(*range_);
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(", "));
}

ChartViewModel::ChartViewModel(const QString& title, const QString& unit, const MetricSeries& points, QObject* parent)
    : QObject(parent), title_(title) {
    if (!points.empty()) title_ += QStringLiteral(": ") + format::Format(points[points.size() - 1].Value, u"0.#") + unit;
    if (points.size() < 2) {
        caption_ = points.empty() ? QStringLiteral("Nothing kept yet.") : QStringLiteral("One point so far.");
        return;
    }
    const DateTime start = points[0].TimeUtc;
    const DateTime last = points[points.size() - 1].TimeUtc;
    const double span = std::max((last - start).TotalSeconds(), 0.001);
    double highest = points[0].Value;
    for (const MetricPoint& point : points) highest = std::max(highest, point.Value);
    const double top = std::max(highest, unit == u"%" ? 100.0 : 1.0);
    std::vector<QPointF> scaled;
    scaled.reserve(points.size());
    for (const MetricPoint& point : points) scaled.emplace_back((point.TimeUtc - start).TotalSeconds() / span, point.Value / top);
    points_ = desktop::ChartPoints(std::move(scaled));
    caption_ = MonitorWords::Local(start) + QStringLiteral(" to ") + MonitorWords::Local(last) + QStringLiteral(", highest ") +
               format::Format(highest, u"0.#") + unit;
}

CheckRowViewModel::CheckRowViewModel(store::CheckSummary check, Open open, std::function<bool()> canOpen, QObject* parent)
    : StateItemViewModel(parent), check_(std::move(check)), open_(std::move(open)) {
    SetState(check_.Overall);
    desktop::CommandOptions options;
    if (canOpen) options.If(std::move(canOpen));
    openCommand_ = MakeAsyncCommand([this](std::stop_token) { return OpenAsync(); }, std::move(options));
}

QString CheckRowViewModel::When() const { return MonitorWords::Local(check_.CheckedUtc); }

QString CheckRowViewModel::Line() const {
    if (check_.Error) return *check_.Error;
    std::vector<const store::AreaSummary*> problems;
    for (const store::AreaSummary& area : check_.Areas) {
        if (area.State == HealthState::Warning || area.State == HealthState::Critical || area.State == HealthState::Failed) {
            problems.push_back(&area);
        }
    }
    if (problems.empty()) return QStringLiteral("All fine");
    std::stable_sort(problems.begin(), problems.end(), [](const store::AreaSummary* a, const store::AreaSummary* b) {
        return health::HealthRules::Severity(a->State) > health::HealthRules::Severity(b->State);
    });
    QStringList summaries;
    for (const store::AreaSummary* area : problems) summaries.append(area->Summary);
    return summaries.join(u' ');
}

desktop::OwnedTask<void> CheckRowViewModel::OpenAsync() { co_await open_(check_.CheckId); }

const std::array<HistoryChartViewModel::Line, 3>& HistoryChartViewModel::Lines() {
    static const std::array<Line, 3> lines{
        Line{QStringLiteral("cpu.sql_percent"), QStringLiteral("SQL Server CPU"), QStringLiteral("%"), QColor(QStringLiteral("#3794FF"))},
        Line{QStringLiteral("memory.used_percent"), QStringLiteral("Memory used"), QStringLiteral("%"), QColor(QStringLiteral("#A371F7"))},
        Line{QStringLiteral("activity.batch_requests_per_sec"), QStringLiteral("Batch requests/sec"), QString(),
             QColor(QStringLiteral("#D9822B"))}};
    return lines;
}

HistoryChartViewModel::HistoryChartViewModel(QObject* parent)
    : ViewModelBase(parent), legend_(new desktop::KeyedListModel<LegendViewModel, desktop::RowIdentity>(this)) {}

void HistoryChartViewModel::SetData(store::MetricMap metrics, store::MetricMap baseline, DateTime from, DateTime to) {
    metrics_ = std::move(metrics);
    baseline_ = std::move(baseline);
    from_ = from;
    to_ = to;
}

void HistoryChartViewModel::SetShowBaseline(bool show) {
    if (showBaseline_ == show) return;
    showBaseline_ = show;
    Draw();
    emit showBaselineChanged();
}

std::vector<LegendViewModel*> HistoryChartViewModel::LegendRows() const {
    std::vector<LegendViewModel*> rows;
    for (int i = 0; i < legend_->Count(); ++i) rows.push_back(legend_->At(i));
    return rows;
}

desktop::ChartPoints HistoryChartViewModel::Scale(const MetricSeries& points, double span, double top) const {
    std::vector<QPointF> scaled;
    scaled.reserve(points.size());
    for (const MetricPoint& point : points) {
        scaled.emplace_back(std::clamp((point.TimeUtc - from_).TotalSeconds() / span, 0.0, 1.0),
                            std::clamp(point.Value / top, 0.0, 1.0));
    }
    return desktop::ChartPoints(std::move(scaled));
}

QString HistoryChartViewModel::Write(double value, const QString& unit) {
    return CultureNumber(value, value < 10 ? u"0.#" : u"N0") + unit;
}

void HistoryChartViewModel::Draw() {
    legend_->Clear();
    const double span = std::max((to_ - from_).TotalSeconds(), 1.0);
    const auto listOf = [](const store::MetricMap& map, const QString& name) {
        const auto found = map.find(name);
        return found == map.end() ? MetricSeries() : found->second;
    };
    desktop::ChartSeriesList dashed;
    desktop::ChartSeriesList solid;
    std::vector<std::unique_ptr<LegendViewModel>> legend;
    for (const Line& line : Lines()) {
        const MetricSeries points = listOf(metrics_, line.metric);
        const MetricSeries week = listOf(baseline_, line.metric);
        const bool percent = line.unit == u"%";
        double top = 100;
        if (!percent) {
            top = 0;
            for (const MetricPoint& point : points) top = std::max(top, point.Value);
            for (const MetricPoint& point : week) top = std::max(top, point.Value);
            top = std::max(top, 1.0);
        }
        if (showBaseline_ && week.size() >= 2) dashed.append(desktop::ChartSeries{Scale(week, span, top), line.colour, true});
        solid.append(desktop::ChartSeries{Scale(points, span, top), line.colour, false});

        const QString latest = points.empty() ? QStringLiteral("-") : Write(points[points.size() - 1].Value, line.unit);
        std::optional<QString> weekAgo;
        if (!week.empty()) {
            double sum = 0;
            for (const MetricPoint& point : week) sum += point.Value;
            weekAgo = QStringLiteral("a week ago ") + Write(sum / static_cast<double>(week.size()), line.unit) +
                      QStringLiteral(" on average");
        }
        std::optional<QString> range;
        if (!percent) range = QStringLiteral("to ") + Write(top, line.unit);
        legend.push_back(std::make_unique<LegendViewModel>(line.title, latest, weekAgo, range, line.colour));
    }
    legend_->Insert(0, std::move(legend));
    SetField(series_, dashed + solid, &HistoryChartViewModel::seriesChanged);

    const bool drawable =
        std::any_of(metrics_.begin(), metrics_.end(), [](const auto& entry) { return entry.second.size() >= 2; });
    QString caption;
    if (!drawable) {
        caption = QStringLiteral("Not enough checks kept yet to draw lines.");
    } else {
        caption = MonitorWords::Local(from_) + QStringLiteral(" to ") + MonitorWords::Local(to_);
        if (showBaseline_) {
            const bool lines =
                std::any_of(baseline_.begin(), baseline_.end(), [](const auto& entry) { return entry.second.size() > 1; });
            const bool one =
                std::any_of(baseline_.begin(), baseline_.end(), [](const auto& entry) { return entry.second.size() == 1; });
            // A single check a week ago is too little for a line, but it was
            // kept, and the legend shows its values.
            caption += lines ? QStringLiteral(". The dashed lines are the same time a week ago.")
                       : one ? QStringLiteral(". One check was kept a week ago, too few for a line.")
                             : QStringLiteral(". No checks were kept a week ago.");
        }
    }
    SetField(caption_, std::optional<QString>(caption), &HistoryChartViewModel::captionChanged);
}

} // namespace quillmar::views

#include "moc_history_view_models.cpp"
