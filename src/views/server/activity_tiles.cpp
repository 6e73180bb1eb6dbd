#include "views/server/activity_tiles.h"

#include "monitor/health/health_metrics.h"
#include "monitor/health/monitor_text.h"
#include "views/server/culture_numbers.h"

namespace quillmar::views {

namespace ActivityTiles {

const std::array<Row, 14>& Table() {
    namespace M = health::MetricNames;
    static const std::array<Row, 14> table{{
        {M::BatchRequestsPerSec, u"Batch requests/sec", TileFormat::Rate},
        {M::TransactionsPerSec, u"Transactions/sec", TileFormat::Rate},
        {M::CompilationsPerSec, u"Compilations/sec", TileFormat::Rate},
        {M::RecompilationsPerSec, u"Recompilations/sec", TileFormat::Rate},
        {M::UserConnections, u"User connections", TileFormat::Count},
        {M::WaitingTasks, u"Waiting tasks", TileFormat::Count},
        {M::MemoryPageLifeSeconds, u"Page life", TileFormat::Seconds},
        {M::PageSplitsPerSec, u"Page splits/sec", TileFormat::Rate},
        {M::FullScansPerSec, u"Full scans/sec", TileFormat::Rate},
        {M::LoginsPerSec, u"Logins/sec", TileFormat::Rate},
        {M::WaitsMsPerSec, u"Waits, ms/sec", TileFormat::Rate},
        {M::IoReadMbPerSec, u"Disk reads, MB/sec", TileFormat::Megabytes},
        {M::IoWriteMbPerSec, u"Disk writes, MB/sec", TileFormat::Megabytes},
        {M::DeadlocksCount, u"Deadlocks, last 24 hours", TileFormat::Count},
    }};
    return table;
}

QString Write(double value, TileFormat format) {
    switch (format) {
    case TileFormat::Count: return CultureNumber(value, u"N0");
    case TileFormat::Megabytes: return CultureNumber(value, u"0.##");
    case TileFormat::Seconds: return health::MonitorText::Seconds(value);
    case TileFormat::Rate: break;
    }
    return CultureNumber(value, value < 10 ? u"0.#" : u"N0");
}

} // namespace ActivityTiles

TileViewModel::TileViewModel(QString title, QString value, desktop::ChartPoints points, std::optional<QString> caption,
                             QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      value_(std::move(value)),
      points_(std::move(points)),
      caption_(std::move(caption)) {}

void TileViewModel::Take(const TileViewModel& other) {
    // Point lists compare by identity: a new line is always a change.
    if (value_ == other.value_ && points_ == other.points_ && caption_ == other.caption_) return;
    value_ = other.value_;
    points_ = other.points_;
    caption_ = other.caption_;
    emit tileChanged();
}

} // namespace quillmar::views

#include "moc_activity_tiles.cpp"
