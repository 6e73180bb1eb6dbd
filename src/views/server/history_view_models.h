#pragma once

#include "base/datetime.h"
#include "desktop/charts.h"
#include "desktop/keyed_list_model.h"
#include "desktop/view_model_base.h"
#include "monitor/store/store_records.h"
#include "views/common/state_item_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QColor>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar::views {

// One line of the history chart's legend: the newest value, the week-ago
// average and, for lines that are not percentages, the chart's top.
class LegendViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QString latest READ Latest CONSTANT FINAL)
    Q_PROPERTY(QColor brush READ Brush CONSTANT FINAL)
    Q_PROPERTY(QString detail READ DetailText CONSTANT FINAL)
    Q_PROPERTY(bool hasDetail READ HasDetail CONSTANT FINAL)

public:
    LegendViewModel(QString title, QString latest, std::optional<QString> weekAgo, std::optional<QString> range, QColor brush,
                    QObject* parent = nullptr);

    const QString& Title() const { return title_; }
    const QString& Latest() const { return latest_; }
    const std::optional<QString>& WeekAgo() const { return weekAgo_; }
    const std::optional<QString>& Range() const { return range_; }
    const QColor& Brush() const { return brush_; }
    // The week-ago and range texts that are set, joined by ", "; none
    // without either.
    std::optional<QString> Detail() const;
    QString DetailText() const { return Detail().value_or(QString()); }
    bool HasDetail() const { return weekAgo_ || range_; }

private:
    QString title_;
    QString latest_;
    std::optional<QString> weekAgo_;
    std::optional<QString> range_;
    QColor brush_;
};

// One small chart of the History tab: a metric's points over their own
// span, its newest value in the title and its period and peak below.
class ChartViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::ChartPoints points READ Points CONSTANT FINAL)
    Q_PROPERTY(QString caption READ Caption CONSTANT FINAL)

public:
    // `points` in time order.
    ChartViewModel(const QString& title, const QString& unit, const store::MetricSeries& points,
                   QObject* parent = nullptr);

    const QString& Title() const { return title_; }
    const desktop::ChartPoints& Points() const { return points_; }
    const QString& Caption() const { return caption_; }

private:
    QString title_;
    desktop::ChartPoints points_;
    QString caption_;
};

// One stored check in the History tab's list, opened on the Health tab by
// its Open button.
class CheckRowViewModel : public quillmar::views::StateItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString when READ When CONSTANT FINAL)
    Q_PROPERTY(QString line READ Line CONSTANT FINAL)
    QUILLMAR_COMMAND(AsyncCommand, openCommand, OpenCommand)

public:
    using Open = std::function<desktop::OwnedTask<void>(qint64 checkId)>;

    // `canOpen` none: the row may always open its check. The owner calls
    // Reevaluate on OpenCommand when the answer may have changed.
    CheckRowViewModel(store::CheckSummary check, Open open, std::function<bool()> canOpen = {},
                      QObject* parent = nullptr);

    const store::CheckSummary& Check() const { return check_; }
    // The check's time, local.
    QString When() const;
    // The error, else the problems worst first, else "All fine".
    QString Line() const;

    desktop::OwnedTask<void> OpenAsync();

private:
    store::CheckSummary check_;
    Open open_;
};

// The History tab's big chart: SQL Server CPU, memory used and batch
// requests over the period read, each with its line a week earlier, and
// the legend and caption that go with them. The page hands it the points
// (SetData) and it draws them again whenever the week-ago lines are
// switched on or off.
class HistoryChartViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(bool showBaseline READ ShowBaseline WRITE SetShowBaseline NOTIFY showBaselineChanged FINAL)
    Q_PROPERTY(quillmar::desktop::ChartSeriesList series READ Series NOTIFY seriesChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* legend READ Legend CONSTANT FINAL)
    Q_PROPERTY(QString caption READ CaptionText NOTIFY captionChanged FINAL)
    Q_PROPERTY(bool hasCaption READ HasCaption NOTIFY captionChanged FINAL)

public:
    struct Line {
        QString metric;
        QString title;
        QString unit;
        QColor colour;
    };
    // The chart's three lines, drawn and listed in this order.
    static const std::array<Line, 3>& Lines();

    explicit HistoryChartViewModel(QObject* parent = nullptr);

    const store::MetricMap& Metrics() const { return metrics_; }
    const store::MetricMap& Baseline() const { return baseline_; }
    DateTime From() const { return from_; }
    DateTime To() const { return to_; }
    // Keeps the period's points and the week-ago ones (already moved a week
    // forward) for the period from `from` to `to`; Draw shows them.
    void SetData(store::MetricMap metrics, store::MetricMap baseline, DateTime from, DateTime to);

    bool ShowBaseline() const { return showBaseline_; }
    // Draws again before telling that it changed.
    void SetShowBaseline(bool show);
    const desktop::ChartSeriesList& Series() const { return series_; }
    desktop::KeyedListModelBase* Legend() const { return legend_; }
    std::vector<LegendViewModel*> LegendRows() const;
    const std::optional<QString>& Caption() const { return caption_; }
    QString CaptionText() const { return caption_.value_or(QString()); }
    bool HasCaption() const { return caption_.has_value(); }

    // Rebuilds the legend, the lines and the caption from the kept data.
    void Draw();

    // The points placed on the period: x the share of the period gone by,
    // y the share of `top`, both held to 0..1.
    desktop::ChartPoints Scale(const store::MetricSeries& points, double span, double top) const;
    // "9.9%" below 10, else "1,235" (the current culture), then the unit.
    static QString Write(double value, const QString& unit);

signals:
    void showBaselineChanged();
    void seriesChanged();
    void captionChanged();

private:
    store::MetricMap metrics_;
    store::MetricMap baseline_;
    DateTime from_{};
    DateTime to_{};
    bool showBaseline_ = true;
    desktop::ChartSeriesList series_;
    desktop::KeyedListModel<LegendViewModel, desktop::RowIdentity>* legend_;
    std::optional<QString> caption_;
};

} // namespace quillmar::views
