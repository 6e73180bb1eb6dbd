#pragma once

#include <QColor>
#include <QList>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quillmar::test {

// What a screenshot of a window shows, read back: a named item's text, its
// enabled and visible states, a colour at a point, whether it lies inside the
// window, and whether the picture is blank. Points are in the window's
// coordinates; the shot's device pixel ratio is taken into account.
class ShotProbe {
public:
    ShotProbe(QQuickWindow* window, QImage shot) : window_(window), shot_(std::move(shot)) {}

    QQuickItem* Item(const char* name) const { return window_->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QString Text(const char* name) const {
        QQuickItem* item = Item(name);
        return item != nullptr ? item->property("text").toString() : QStringLiteral("<no item %1>").arg(QLatin1String(name));
    }
    bool Enabled(const char* name) const {
        QQuickItem* item = Item(name);
        return item != nullptr && item->isEnabled();
    }
    bool Visible(const char* name) const {
        QQuickItem* item = Item(name);
        return item != nullptr && item->isVisible();
    }
    // The item is shown, has a size and lies wholly inside the window.
    bool Inside(const char* name) const {
        QQuickItem* item = Item(name);
        if (item == nullptr || !item->isVisible() || item->width() <= 0 || item->height() <= 0) return false;
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRectF(0, 0, window_->width(), window_->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box);
    }
    // The shown items named `name` anywhere in the window's visual tree
    // (where the rows of lists live), by their place: top to bottom, then
    // left to right.
    QList<QQuickItem*> Shown(const char* name) const {
        QList<QQuickItem*> found;
        QList<QQuickItem*> pending{window_->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (item->objectName() == QLatin1String(name) && item->isVisible()) found << item;
            pending << item->childItems();
        }
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            const QPointF pa = a->mapToScene({0, 0});
            const QPointF pb = b->mapToScene({0, 0});
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return found;
    }
    // The left edges in the window of the shown items named `name`, in the
    // order of Shown: a column of a table starts at one place in every row.
    QList<qreal> Lefts(const char* name) const {
        QList<qreal> lefts;
        for (QQuickItem* item : Shown(name)) lefts << item->mapToScene({0, 0}).x();
        return lefts;
    }
    // True when the shown items named `name` (two at least) all start at one
    // left edge.
    bool Aligned(const char* name) const {
        const QList<qreal> lefts = Lefts(name);
        return lefts.size() >= 2 && std::all_of(lefts.begin(), lefts.end(), [&](qreal x) { return std::abs(x - lefts[0]) < 0.5; });
    }
    // The shown items under the named one that reach past its left or right
    // edge (by more than half a pixel), as "objectName or type @ left..right".
    // What a clipping item holds is its own: only the clipping item is
    // looked at, not the part of its content scrolled out of it.
    QStringList Spills(const char* name) const {
        QStringList spills;
        QQuickItem* area = Item(name);
        if (area == nullptr) return {QStringLiteral("<no item %1>").arg(QLatin1String(name))};
        const QRectF room = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        QList<QQuickItem*> pending = area->childItems();
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (!item->isVisible() || item->opacity() <= 0) continue;
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            if (item->width() > 0 && (box.left() < room.left() - 0.5 || box.right() > room.right() + 0.5)) {
                const QString what = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                                   : item->objectName();
                spills << QStringLiteral("%1 @ %2..%3").arg(what).arg(box.left()).arg(box.right());
            }
            if (!item->clip()) pending << item->childItems();
        }
        return spills;
    }
    QColor ColourAt(QPointF point) const {
        const qreal ratio = shot_.devicePixelRatio();
        return shot_.pixelColor(static_cast<int>(point.x() * ratio), static_cast<int>(point.y() * ratio));
    }
    // The colour at a point of a named item, given as fractions of its size.
    QColor ColourIn(const char* name, qreal fx = 0.5, qreal fy = 0.5) const {
        QQuickItem* item = Item(name);
        if (item == nullptr) return {};
        return ColourAt(item->mapToScene(QPointF(item->width() * fx, item->height() * fy)));
    }
    // True when the named item shows more than one colour: something is drawn on it.
    bool Drawn(const char* name) const { return Drawn(Item(name)); }
    // The same for an item found otherwise (a row of a list).
    bool Drawn(QQuickItem* item) const {
        return item != nullptr && Colours(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))) > 1;
    }
    // A picture with a handful of colours at least: not blank, not one fill.
    bool NotBlank() const { return Colours(QRectF(0, 0, window_->width(), window_->height())) >= 3; }

private:
    int Colours(const QRectF& area) const {
        const qreal ratio = shot_.devicePixelRatio();
        const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().intersected(shot_.rect());
        QSet<QRgb> seen;
        for (int y = pixels.top(); y <= pixels.bottom(); y += 2)
            for (int x = pixels.left(); x <= pixels.right(); x += 2) {
                seen.insert(shot_.pixel(x, y));
                if (seen.size() >= 8) return static_cast<int>(seen.size());
            }
        return static_cast<int>(seen.size());
    }

    QQuickWindow* window_;
    QImage shot_;
};

} // namespace quillmar::test
