#include "monitor/store/monitor_store.h"
#include "monitor/store/stored_document.h"

#include "base/errors.h"

#include <exception>
#include <utility>

namespace quillmar::store {
namespace {

QList<sql::SqlParameter> IdParameter(qint64 checkId) { return {sql::SqlParameter::BigInt(QStringLiteral("@id"), checkId)}; }

// The inventory of one stored row. A document that cannot be read fails the
// whole read: its error keeps its kind and says whose document it was, so
// that the user knows which server's row is damaged. The literal null keeps
// the plain message.
inventory::ServerInventory InventoryOf(QByteArrayView blob, const QString& name) {
    std::optional<inventory::ServerInventory> read;
    try {
        read = document::ReadDocument<inventory::ServerInventory>(document::Decompress(blob));
    } catch (const JsonError& error) {
        throw JsonError(MonitorStore::InventoryDamagedText(name, error.Message()), error.Line(), error.Path());
    } catch (const FormatError& error) {
        throw FormatError(MonitorStore::InventoryDamagedText(name, error.Message()), std::current_exception());
    } catch (const health::MonitorException& error) {
        // Over the size cap.
        throw health::MonitorException(MonitorStore::InventoryDamagedText(name, error.Message()),
                                       std::current_exception());
    }
    if (!read) throw health::MonitorException(MonitorStore::InventoryNullText());
    return std::move(*read);
}

} // namespace

QString MonitorStore::ReportNullText() { return QStringLiteral("A stored check could not be read."); }

health::HealthReport MonitorStore::Unpack(QByteArrayView blob) {
    std::optional<health::HealthReport> report = document::ReadDocument<health::HealthReport>(Decompress(blob));
    if (!report) throw health::MonitorException(ReportNullText());
    return std::move(*report);
}

QCoro::Task<std::optional<health::HealthReport>> MonitorStore::ReportAsync(qint64 checkId, std::stop_token token) const {
    std::optional<QByteArray> bytes;
    {
        const std::unique_ptr<sql::ISqlSession> connection = co_await OpenAsync(token);
        QCoro::Task<std::optional<QByteArray>> read =
            ScalarAsync<std::optional<QByteArray>>(*connection, statements::Report.Shape(), ReportStatement(),
                                                   IdParameter(checkId), token);
        bytes = co_await StoreCallAsync(std::move(read), QStringLiteral("read the check"));
    }
    // No row: the store no longer keeps the check.
    if (!bytes) co_return std::nullopt;
    std::optional<health::HealthReport> report = Unpack(*bytes);
    co_return report;
}

QCoro::Task<SharedList<StoredInventory>> MonitorStore::InventoriesAsync(std::stop_token token) const {
    // Documents are decoded one by one as their rows arrive.
    std::vector<StoredInventory> rows = co_await ReadRowsAsync<StoredInventory>(
        QStringLiteral("read the inventories"), statements::Inventories.Shape(), InventoriesStatement(), {},
        [](const sql::Row& row) {
            StoredInventory stored;
            stored.Name = sql::Column::Text(row, 0);
            stored.ReadUtc = sql::Column::Utc(row, 1).value_or(DateTime{});
            stored.Findings = sql::Column::Int(row, 2).value_or(0);
            const auto* bytes = std::get_if<QByteArray>(&row.Value(3));
            stored.Inventory = InventoryOf(bytes ? QByteArrayView(*bytes) : QByteArrayView(), stored.Name);
            return stored;
        },
        token);
    co_return SharedList<StoredInventory>(std::move(rows));
}

} // namespace quillmar::store
