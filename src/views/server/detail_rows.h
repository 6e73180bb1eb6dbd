#pragma once

#include "base/datetime.h"
#include "base/record.h"
#include "desktop/keyed_list_model.h"
#include "monitor/details/detail_records.h"
#include "monitor/inventory/inventory_records.h"
#include "views/common/state_item_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <tuple>
#include <vector>

// The rows of the Data I/O, Sessions, Backups and Inventory tabs. Each row
// keeps the record it was read from and writes its texts from it; a later
// read of the same file, session, database or line brings the row up to
// date in place (Reset), so the lists keep their place through a refresh.
namespace quillmar::views {

// One name-and-detail line of the Inventory tab (a database, a setting, a
// powerful login).
struct LineViewModel {
    QString Name{};
    QString Detail{};

    bool operator==(const LineViewModel&) const = default;
    static constexpr QStringView TypeName = u"LineViewModel";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Name", &LineViewModel::Name), Member(u"Detail", &LineViewModel::Detail)};
    }
    QString ToString() const { return TextOf(*this); }
};

// A LineViewModel in a list.
class LineRowViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString name READ Name NOTIFY lineChanged FINAL)
    Q_PROPERTY(QString detail READ Detail NOTIFY lineChanged FINAL)

public:
    explicit LineRowViewModel(LineViewModel line, QObject* parent = nullptr);
    const LineViewModel& Line() const { return line_; }
    const QString& Name() const { return line_.Name; }
    const QString& Detail() const { return line_.Detail; }
    void Reset(LineViewModel line);

signals:
    void lineChanged();

private:
    LineViewModel line_;
};

// One database file of the Data I/O tab.
class FileRowViewModel : public quillmar::views::StateItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString database READ Database NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString name READ Name NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString path READ Path NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString type READ Type NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString size READ Size NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString read READ Read NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString written READ Written NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString readLatency READ ReadLatency NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString writeLatency READ WriteLatency NOTIFY rowChanged FINAL)

public:
    explicit FileRowViewModel(details::FileLatency file, QObject* parent = nullptr);

    const details::FileLatency& File() const { return file_; }
    void Reset(details::FileLatency file);

    QString Database() const { return file_.Database; }
    QString Name() const { return file_.File; }
    QString Path() const { return file_.Path; }
    // "log" for a log file (any letter case), else "data".
    QString Type() const;
    QString Size() const;
    // The count of reads and the megabytes read.
    QString Read() const;
    QString Written() const;
    QString ReadLatency() const { return Milliseconds(file_.ReadLatencyMs); }
    QString WriteLatency() const { return Milliseconds(file_.WriteLatencyMs); }

    // "-" without operations, else "12.5 ms" (one decimal, user's locale).
    static QString Milliseconds(const std::optional<Real>& ms);

signals:
    void rowChanged();

private:
    details::FileLatency file_;
};

// One user session of the Sessions tab; its ages are measured to the time
// of the read that made it.
class SessionRowViewModel : public quillmar::views::StateItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString id READ Id NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString who READ Who NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString database READ Database NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString doing READ Doing NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString wait READ Wait NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString cpu READ Cpu NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString blocking READ Blocking NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString lastBatch READ LastBatch NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString statement READ Statement NOTIFY rowChanged FINAL)
    Q_PROPERTY(bool hasStatement READ HasStatement NOTIFY rowChanged FINAL)

public:
    SessionRowViewModel(details::SessionInfo session, DateTime readUtc, QObject* parent = nullptr);

    const details::SessionInfo& Session() const { return session_; }
    DateTime ReadUtc() const { return readUtc_; }
    void Reset(details::SessionInfo session, DateTime readUtc);

    QString Id() const { return QString::number(session_.SessionId); }
    // Login, host and program, those not blank, joined by " · ".
    QString Who() const;
    QString Database() const { return session_.Database; }
    // The request's command, else the session's status.
    QString Doing() const { return session_.Command.value_or(session_.Status); }
    QString Wait() const;
    QString Cpu() const;
    // Who blocks it, how many it blocks and its open transactions.
    QString Blocking() const;
    QString LastBatch() const;
    QString Statement() const { return session_.Statement.value_or(QString()); }
    bool HasStatement() const { return session_.Statement.has_value(); }

signals:
    void rowChanged();

private:
    details::SessionInfo session_;
    DateTime readUtc_;
};

// One day of a database's backup calendar: its colour (none without
// backups) and a tip with the day's backups.
class BackupCellViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(bool hasBrush READ HasBrush CONSTANT FINAL)
    Q_PROPERTY(QColor color READ Color CONSTANT FINAL)
    Q_PROPERTY(double opacity READ Opacity CONSTANT FINAL)
    Q_PROPERTY(bool logOnly READ LogOnly CONSTANT FINAL)
    Q_PROPERTY(QString tip READ Tip CONSTANT FINAL)

public:
    explicit BackupCellViewModel(details::BackupDay day, QObject* parent = nullptr);

    const details::BackupDay& Day() const { return day_; }
    // Full: green; differential: blue; log backups only: pale green.
    bool HasBrush() const { return day_.Kind() != details::BackupDayKind::None; }
    QColor Color() const;
    double Opacity() const;
    // Log backups only: its pale fill alone is hardly told from an empty
    // day, so the view rings it in the full colour.
    bool LogOnly() const { return day_.Kind() == details::BackupDayKind::Log; }
    // "ddd d MMM" in the user's locale, ": " and the day's backups.
    QString Tip() const;

    // "no backups", or the counts of each kind and the size:
    // "2 full backups, 24 log backups, 1.5 GB".
    static QString BackupsOf(const details::BackupDay& day);
    // A text that differs whenever what the cell shows differs.
    static QString KeyOf(const details::BackupDay& day);

private:
    details::BackupDay day_;
};

// One database's row of the backup calendar.
class BackupRowViewModel : public quillmar::views::StateItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString name READ Name NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString recovery READ Recovery NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString summary READ Summary NOTIFY rowChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* days READ DaysModel CONSTANT FINAL)

public:
    explicit BackupRowViewModel(details::DatabaseBackups backups, QObject* parent = nullptr);

    const details::DatabaseBackups& Backups() const { return backups_; }
    void Reset(details::DatabaseBackups backups);

    QString Name() const { return backups_.Database; }
    // The recovery model in lower case, "_" as "-": "full", "bulk-logged".
    QString Recovery() const;
    QString Summary() const { return backups_.Summary; }
    // One cell per day, oldest first.
    desktop::KeyedListModelBase* DaysModel() const;
    BackupCellViewModel* DayAt(int index) const;
    int DayCount() const;

signals:
    void rowChanged();

private:
    void FillDays();

    details::DatabaseBackups backups_;
    desktop::KeyedListModel<BackupCellViewModel, QString>* days_;
};

// One finding of the inventory.
class FindingViewModel : public quillmar::views::StateItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString subject READ Subject NOTIFY rowChanged FINAL)
    Q_PROPERTY(QString message READ Message NOTIFY rowChanged FINAL)

public:
    explicit FindingViewModel(inventory::InventoryFinding finding, QObject* parent = nullptr);

    const inventory::InventoryFinding& Finding() const { return finding_; }
    void Reset(inventory::InventoryFinding finding);
    const QString& Subject() const { return finding_.Subject; }
    const QString& Message() const { return finding_.Message; }

signals:
    void rowChanged();

private:
    inventory::InventoryFinding finding_;
};

// The notes and lines the four detail reads write.
namespace DetailTexts {

// The file latency limits of the Data I/O tab: a warning from 20 ms on
// average, critical from 50 ms, once there are 100 operations.
inline constexpr int kWarningMs = 20;
inline constexpr int kCriticalMs = 50;
inline constexpr int kLeastOperations = 100;

QString FilesNote(const details::FileIoReport& report);
QString SessionsNote(const details::SessionsReport& report);
QString BackupsNote(const details::BackupCalendar& calendar);
QString InventoryFacts(const inventory::InventoryServer& server);
QString FindingsHeader(std::size_t findings);
LineViewModel DatabaseLine(const inventory::InventoryDatabase& database);
LineViewModel SettingLine(const inventory::InventorySetting& setting);
LineViewModel LoginLine(const inventory::InventoryLogin& login);

// Keys made unique by a "#2", "#3" ... after a repeat, so rows that would
// share a key (two equal findings) still each get their own row.
QStringList UniqueKeys(QStringList keys);

} // namespace DetailTexts

} // namespace quillmar::views
