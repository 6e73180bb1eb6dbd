#pragma once

#include "base/datetime.h"
#include "base/record.h"
#include "base/shared_list.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QSizeF>

#include <algorithm>
#include <vector>

class QPainter;

// Charts without axes, labels or legends: a line, several lines over a dashed
// grid, and a ring of shares. They draw normalised points (x from 0 at the
// left to 1 at the right, y from 0 at the bottom to 1 at the top) inside a
// one-unit inset of their bounds; callers decide the scale.
namespace quillmar::desktop {

// A list of normalised points, in drawing order.
using ChartPoints = SharedList<QPointF>;

// One line of a multi-line chart. A dashed line is a baseline: thinner,
// dashed and at 0.6 opacity.
struct ChartSeries {
    ChartPoints Points;
    QColor Color;
    bool Dashed = false;

    bool operator==(const ChartSeries&) const = default;
    static QString PointsText(const ChartPoints&) { return QStringLiteral("SharedList<QPointF>"); }
    static QString ColorText(const QColor& color) { return color.name(QColor::HexArgb).toUpper(); }
    static constexpr QStringView TypeName = u"ChartSeries";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Points", &ChartSeries::Points, &ChartSeries::PointsText),
                          Member(u"Color", &ChartSeries::Color, &ChartSeries::ColorText),
                          Member(u"Dashed", &ChartSeries::Dashed)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One share of a ring chart: only a value above 0 is drawn; `Brush` is the
// solid colour its arc is stroked with.
struct PieSlice {
    Real Value;
    QColor Brush;

    bool operator==(const PieSlice&) const = default;
    static constexpr QStringView TypeName = u"PieSlice";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Value", &PieSlice::Value),
                          Member(u"Brush", &PieSlice::Brush, &ChartSeries::ColorText)};
    }
    QString ToString() const { return TextOf(*this); }
};

using ChartSeriesList = QList<ChartSeries>;
using PieSlices = QList<PieSlice>;

// A pen as the charts describe it: dashes are in multiples of the width,
// `Opacity` applies to the whole stroke.
struct ChartPen {
    QColor Color;
    double Opacity = 1;
    double Width = 1;
    Qt::PenCapStyle Cap = Qt::FlatCap;
    Qt::PenJoinStyle Join = Qt::MiterJoin;
    double MiterLimit = 10;
    QList<qreal> Dashes; // empty: solid

    bool operator==(const ChartPen&) const = default;
};

// One stroked, unfilled figure of a chart.
struct ChartFigure {
    enum class Kind {
        Polyline, // straight segments through `Points`, not closed
        Circle,   // the full circle of `Radius` around `Centre`
        Arc,      // clockwise from `Points[0]` to `Points[1]` on the circle of `Radius` around `Centre`
    };
    Kind Shape = Kind::Polyline;
    ChartPen Pen;
    QList<QPointF> Points;
    QPointF Centre;
    double Radius = 0;
    double StartDegrees = 0; // arcs: clockwise from the right, -90 is straight up
    double SweepDegrees = 0; // arcs: clockwise
    bool LargeArc = false;   // arcs: the sweep is over 180 degrees
};

// The geometry of the charts, apart from any painting.
namespace chart_geometry {

// A normalised point placed in `size`, keeping a one-unit inset with y
// growing upwards: (0, 0) lands on (1, H - 1) and (1, 1) on (W - 1, 1).
QPointF Place(QPointF point, QSizeF size);
// The point at `degrees` on the circle of `radius` around `centre`; screen y
// grows downwards, so -90 degrees is straight up.
QPointF PointAt(QPointF centre, double radius, double degrees);

// The line of a line chart; `stroke` invalid means the default blue.
std::vector<ChartFigure> Line(const ChartPoints& points, const QColor& stroke, QSizeF size);
// The dashed grid at a quarter, half and three quarters of the height, then
// each series with at least two points; `grid` invalid means grey.
std::vector<ChartFigure> MultiLine(const ChartSeriesList& series, const QColor& grid, QSizeF size);
// The ring of arcs, one per slice above 0, clockwise from the top.
std::vector<ChartFigure> Pie(const PieSlices& slices, QSizeF size);

void Paint(QPainter& painter, const std::vector<ChartFigure>& figures);

} // namespace chart_geometry

// Turns metric samples (in time order, each with a UTC `TimeUtc` and a
// `Value`) into the points of a line chart: x by time across the span of the
// samples, y against the largest value, or against 100 for a percentage
// unless a value exceeds it. Fewer than two samples give no points.
class Sparkline {
public:
    static constexpr double kPercentFloor = 100;
    static constexpr double kValueFloor = 0.000001;
    static constexpr double kSpanFloorSeconds = 0.001;

    template <typename Samples>
    static ChartPoints Of(const Samples& samples, bool percent) {
        const auto count = std::size(samples);
        if (count < 2) return {};
        const DateTime first = samples[0].TimeUtc;
        const double span = std::max(kSpanFloorSeconds, (samples[count - 1].TimeUtc - first).TotalSeconds());
        double top = percent ? kPercentFloor : kValueFloor;
        for (const auto& sample : samples) top = std::max(top, static_cast<double>(sample.Value));
        std::vector<QPointF> points;
        points.reserve(count);
        for (const auto& sample : samples) {
            points.emplace_back((sample.TimeUtc - first).TotalSeconds() / span,
                                std::clamp(static_cast<double>(sample.Value) / top, 0.0, 1.0));
        }
        return ChartPoints(std::move(points));
    }
};

// What the three charts share: they draw anew whenever their size changes.
class ChartItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit ChartItem(QQuickItem* parent = nullptr);

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
};

// A line in one colour.
class LineChart : public quillmar::desktop::ChartItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmar::desktop::ChartPoints points READ Points WRITE SetPoints NOTIFY pointsChanged FINAL)
    Q_PROPERTY(QColor stroke READ Stroke WRITE SetStroke NOTIFY strokeChanged FINAL)

public:
    explicit LineChart(QQuickItem* parent = nullptr);
    const ChartPoints& Points() const { return points_; }
    void SetPoints(const ChartPoints& points);
    const QColor& Stroke() const { return stroke_; }
    void SetStroke(const QColor& stroke);
    void paint(QPainter* painter) override;

signals:
    void pointsChanged();
    void strokeChanged();

private:
    ChartPoints points_;
    QColor stroke_;
};

// Several lines over a dashed grid; a later series lies over an earlier one.
class MultiLineChart : public quillmar::desktop::ChartItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmar::desktop::ChartSeriesList series READ Series WRITE SetSeries NOTIFY seriesChanged FINAL)
    Q_PROPERTY(QColor grid READ Grid WRITE SetGrid NOTIFY gridChanged FINAL)

public:
    explicit MultiLineChart(QQuickItem* parent = nullptr);
    const ChartSeriesList& Series() const { return series_; }
    void SetSeries(const ChartSeriesList& series);
    const QColor& Grid() const { return grid_; }
    void SetGrid(const QColor& grid);
    void paint(QPainter* painter) override;

signals:
    void seriesChanged();
    void gridChanged();

private:
    ChartSeriesList series_;
    QColor grid_;
};

// A ring of shares, clockwise from the top, with a small gap between arcs.
class PieChart : public quillmar::desktop::ChartItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmar::desktop::PieSlices slices READ Slices WRITE SetSlices NOTIFY slicesChanged FINAL)

public:
    explicit PieChart(QQuickItem* parent = nullptr);
    const PieSlices& Slices() const { return slices_; }
    void SetSlices(const PieSlices& slices);
    void paint(QPainter* painter) override;

signals:
    void slicesChanged();

private:
    PieSlices slices_;
};


} // namespace quillmar::desktop

Q_DECLARE_METATYPE(quillmar::desktop::ChartPoints)
Q_DECLARE_METATYPE(quillmar::desktop::ChartSeries)
Q_DECLARE_METATYPE(quillmar::desktop::PieSlice)
