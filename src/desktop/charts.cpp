#include "desktop/charts.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QtQml/qqml.h>

#include <cmath>
#include <numbers>

namespace quillmar::desktop {

namespace chart_geometry {
namespace {

const QColor kLineDefault(0x1E, 0x90, 0xFF);
const QColor kGridDefault(0x80, 0x80, 0x80);

constexpr double kLineWidth = 2;
constexpr double kBaselineWidth = 1.5;
constexpr double kBaselineOpacity = 0.6;
constexpr double kGridWidth = 1;
constexpr double kRingShare = 0.42;
constexpr double kSmallestRadius = 4;
constexpr double kGapDegrees = 1.5;
constexpr double kShortestSweepDegrees = 0.5;

bool Empty(QSizeF size) { return !(size.width() > 0) || !(size.height() > 0); }

ChartFigure Polyline(const ChartPoints& points, QSizeF size, ChartPen pen) {
    ChartFigure figure;
    figure.Shape = ChartFigure::Kind::Polyline;
    figure.Pen = std::move(pen);
    figure.Points.reserve(static_cast<qsizetype>(points.size()));
    for (const QPointF& point : points) figure.Points.append(Place(point, size));
    return figure;
}

ChartPen LinePen(const QColor& color, double width) {
    return ChartPen{.Color = color, .Width = width, .Cap = Qt::FlatCap, .Join = Qt::RoundJoin, .MiterLimit = 10, .Dashes = {}};
}

QPen ToPen(const ChartPen& pen) {
    QPen made(pen.Color, pen.Width, Qt::SolidLine, pen.Cap, pen.Join);
    made.setMiterLimit(pen.MiterLimit);
    if (!pen.Dashes.isEmpty()) {
        made.setDashPattern(pen.Dashes);
        made.setDashOffset(0);
    }
    return made;
}

} // namespace

QPointF Place(QPointF point, QSizeF size) {
    return {1 + point.x() * (size.width() - 2), (size.height() - 1) - point.y() * (size.height() - 2)};
}

QPointF PointAt(QPointF centre, double radius, double degrees) {
    const double theta = degrees * std::numbers::pi / 180;
    return {centre.x() + radius * std::cos(theta), centre.y() + radius * std::sin(theta)};
}

std::vector<ChartFigure> Line(const ChartPoints& points, const QColor& stroke, QSizeF size) {
    if (points.size() < 2 || Empty(size)) return {};
    return {Polyline(points, size, LinePen(stroke.isValid() ? stroke : kLineDefault, kLineWidth))};
}

std::vector<ChartFigure> MultiLine(const ChartSeriesList& series, const QColor& grid, QSizeF size) {
    if (Empty(size)) return {};
    std::vector<ChartFigure> figures;
    const ChartPen gridPen{.Color = grid.isValid() ? grid : kGridDefault,
                           .Width = kGridWidth,
                           .Cap = Qt::FlatCap,
                           .Join = Qt::MiterJoin,
                           .MiterLimit = 10,
                           .Dashes = {2, 4}};
    for (const double fraction : {0.25, 0.5, 0.75}) {
        // The placing rule's y, across the whole width without the inset.
        const double y = (size.height() - 1) - fraction * (size.height() - 2);
        ChartFigure line;
        line.Pen = gridPen;
        line.Points = {QPointF(0, y), QPointF(size.width(), y)};
        figures.push_back(std::move(line));
    }
    for (const ChartSeries& one : series) {
        if (one.Points.size() < 2) continue;
        ChartPen pen = LinePen(one.Color, one.Dashed ? kBaselineWidth : kLineWidth);
        if (one.Dashed) {
            pen.Opacity = kBaselineOpacity;
            pen.Dashes = {4, 3};
        }
        figures.push_back(Polyline(one.Points, size, std::move(pen)));
    }
    return figures;
}

std::vector<ChartFigure> Pie(const PieSlices& slices, QSizeF size) {
    PieSlices drawn;
    double total = 0;
    for (const PieSlice& slice : slices) {
        if (slice.Value > 0) {
            drawn.append(slice);
            total += slice.Value;
        }
    }
    // Not "total <= 0": a total that is not a number draws nothing either.
    if (!(total > 0) || Empty(size)) return {};
    const double outer = std::min(size.width(), size.height()) * 0.5;
    if (outer <= kSmallestRadius) return {};
    const double thickness = outer * kRingShare;
    const double radius = outer - thickness / 2;
    const QPointF centre(size.width() * 0.5, size.height() * 0.5);
    const auto penOf = [&](const PieSlice& slice) {
        return ChartPen{.Color = slice.Brush,
                        .Width = thickness,
                        .Cap = Qt::FlatCap,
                        .Join = Qt::MiterJoin,
                        .MiterLimit = 10, .Dashes = {}};
    };

    std::vector<ChartFigure> figures;
    if (drawn.size() == 1) {
        ChartFigure circle;
        circle.Shape = ChartFigure::Kind::Circle;
        circle.Pen = penOf(drawn.front());
        circle.Centre = centre;
        circle.Radius = radius;
        figures.push_back(std::move(circle));
        return figures;
    }
    double angle = -90;
    for (const PieSlice& slice : drawn) {
        const double share = slice.Value * 360 / total;
        const double sweep = std::max(kShortestSweepDegrees, share - kGapDegrees);
        ChartFigure arc;
        arc.Shape = ChartFigure::Kind::Arc;
        arc.Pen = penOf(slice);
        arc.Centre = centre;
        arc.Radius = radius;
        arc.StartDegrees = angle;
        arc.SweepDegrees = sweep;
        arc.LargeArc = sweep > 180;
        arc.Points = {PointAt(centre, radius, angle), PointAt(centre, radius, angle + sweep)};
        figures.push_back(std::move(arc));
        angle += share;
    }
    return figures;
}

void Paint(QPainter& painter, const std::vector<ChartFigure>& figures) {
    for (const ChartFigure& figure : figures) {
        painter.save();
        painter.setOpacity(painter.opacity() * figure.Pen.Opacity);
        painter.setPen(ToPen(figure.Pen));
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        switch (figure.Shape) {
        case ChartFigure::Kind::Polyline:
            path.addPolygon(QPolygonF(figure.Points));
            break;
        case ChartFigure::Kind::Circle:
            path.addEllipse(figure.Centre, figure.Radius, figure.Radius);
            break;
        case ChartFigure::Kind::Arc: {
            const QRectF square(figure.Centre.x() - figure.Radius, figure.Centre.y() - figure.Radius,
                                2 * figure.Radius, 2 * figure.Radius);
            // The painter's angles turn anticlockwise on the screen, ours clockwise. The figure
            // begins where the arc does: a line from a point a rounding error away would
            // meet the arc in a mitred join, a spike as long as ten ring widths.
            path.arcMoveTo(square, -figure.StartDegrees);
            path.arcTo(square, -figure.StartDegrees, -figure.SweepDegrees);
            break;
        }
        }
        painter.drawPath(path);
        painter.restore();
    }
}

} // namespace chart_geometry

namespace {

void PaintOn(QPainter* painter, const std::vector<ChartFigure>& figures) {
    painter->setRenderHint(QPainter::Antialiasing);
    chart_geometry::Paint(*painter, figures);
}

} // namespace

ChartItem::ChartItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void ChartItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The figures are laid out for the size: a new size is a new drawing.
    if (newGeometry.size() != oldGeometry.size()) update();
}

LineChart::LineChart(QQuickItem* parent) : ChartItem(parent) {}

void LineChart::SetPoints(const ChartPoints& points) {
    if (points_ == points) return;
    points_ = points;
    update();
    emit pointsChanged();
}

void LineChart::SetStroke(const QColor& stroke) {
    if (stroke_ == stroke) return;
    stroke_ = stroke;
    update();
    emit strokeChanged();
}

void LineChart::paint(QPainter* painter) {
    PaintOn(painter, chart_geometry::Line(points_, stroke_, size()));
}

MultiLineChart::MultiLineChart(QQuickItem* parent) : ChartItem(parent) {}

void MultiLineChart::SetSeries(const ChartSeriesList& series) {
    if (series_ == series) return;
    series_ = series;
    update();
    emit seriesChanged();
}

void MultiLineChart::SetGrid(const QColor& grid) {
    if (grid_ == grid) return;
    grid_ = grid;
    update();
    emit gridChanged();
}

void MultiLineChart::paint(QPainter* painter) {
    PaintOn(painter, chart_geometry::MultiLine(series_, grid_, size()));
}

PieChart::PieChart(QQuickItem* parent) : ChartItem(parent) {}

void PieChart::SetSlices(const PieSlices& slices) {
    if (slices_ == slices) return;
    slices_ = slices;
    update();
    emit slicesChanged();
}

void PieChart::paint(QPainter* painter) {
    PaintOn(painter, chart_geometry::Pie(slices_, size()));
}

} // namespace quillmar::desktop

#include "moc_charts.cpp"
