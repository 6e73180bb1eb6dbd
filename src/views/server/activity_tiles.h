#pragma once

#include "desktop/charts.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace quillmar::views {

// How a tile writes its figure.
enum class TileFormat : std::int32_t { Rate = 0, Count = 1, Megabytes = 2, Seconds = 3 };

// The fourteen tiles of the Activity tab: the metric each shows, its title
// and how its figure is written, in the order they are shown.
namespace ActivityTiles {

struct Row {
    QStringView key;
    QStringView title;
    TileFormat format;
};

const std::array<Row, 14>& Table();

// The figure in the user's locale: a rate "0.#" below 10 and "N0" from 10
// on, a count "N0", megabytes "0.##", seconds as a count of seconds below
// 90 and an age from then on.
QString Write(double value, TileFormat format);

} // namespace ActivityTiles

// One tile: its title, the current figure ("-" when the report has none),
// the points of its line and the caption with the line's highest value.
// Keyed by its title in the page's list; a new figure updates it in place.
class TileViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QString value READ Value NOTIFY tileChanged FINAL)
    Q_PROPERTY(quillmar::desktop::ChartPoints points READ Points NOTIFY tileChanged FINAL)
    Q_PROPERTY(QString caption READ CaptionText NOTIFY tileChanged FINAL)
    Q_PROPERTY(bool hasCaption READ HasCaption NOTIFY tileChanged FINAL)
    Q_PROPERTY(bool hasLine READ HasLine NOTIFY tileChanged FINAL)

public:
    TileViewModel(QString title, QString value, desktop::ChartPoints points, std::optional<QString> caption,
                  QObject* parent = nullptr);

    const QString& Title() const { return title_; }
    const QString& Value() const { return value_; }
    const desktop::ChartPoints& Points() const { return points_; }
    const std::optional<QString>& Caption() const { return caption_; }
    QString CaptionText() const { return caption_.value_or(QString()); }
    bool HasCaption() const { return caption_.has_value(); }
    bool HasLine() const { return points_.size() > 1; }

    // Takes the figure, line and caption of another tile with the same title.
    void Take(const TileViewModel& other);

signals:
    void tileChanged();

private:
    QString title_;
    QString value_;
    desktop::ChartPoints points_;
    std::optional<QString> caption_;
};

} // namespace quillmar::views
