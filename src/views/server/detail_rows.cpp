#include "views/server/detail_rows.h"

#include "base/format.h"
#include "monitor/health/monitor_text.h"
#include "views/common/monitor_words.h"
#include "views/server/culture_numbers.h"

#include <QDate>
#include <QHash>
#include <QLocale>

namespace quillmar::views {

using details::BackupDayKind;
using health::MonitorText::Megabytes;

namespace {

QDate DateOf(DateTime date) {
    return QDate(date.Year(), date.Month(), date.Day());
}

bool Blank(const QString& text) {
    return text.trimmed().isEmpty();
}

// "1 full backup", "24 log backups"; none for 0.
std::optional<QString> Count(int count, QStringView word) {
    if (count == 0) return std::nullopt;
    if (count == 1) return QStringLiteral("1 ") + word.toString();
    return CultureNumber(count, u"N0") + u' ' + word.toString() + u's';
}

} // namespace

LineRowViewModel::LineRowViewModel(LineViewModel line, QObject* parent) : QObject(parent), line_(std::move(line)) {}

void LineRowViewModel::Reset(LineViewModel line) {
    if (line == line_) return;
    line_ = std::move(line);
    emit lineChanged();
}

FileRowViewModel::FileRowViewModel(details::FileLatency file, QObject* parent)
    : StateItemViewModel(parent), file_(std::move(file)) {
    SetState(file_.State);
}

void FileRowViewModel::Reset(details::FileLatency file) {
    SetState(file.State);
    if (file == file_) return;
    file_ = std::move(file);
    emit rowChanged();
}

QString FileRowViewModel::Type() const {
    return format::EqualsIgnoreCase(file_.Type, u"LOG") ? QStringLiteral("log") : QStringLiteral("data");
}

QString FileRowViewModel::Size() const {
    return Megabytes(file_.SizeMb);
}

QString FileRowViewModel::Read() const {
    return CultureNumber(static_cast<double>(file_.Reads), u"N0") + QStringLiteral(" (") + Megabytes(file_.ReadMb) + u')';
}

QString FileRowViewModel::Written() const {
    return CultureNumber(static_cast<double>(file_.Writes), u"N0") + QStringLiteral(" (") + Megabytes(file_.WrittenMb) +
           u')';
}

QString FileRowViewModel::Milliseconds(const std::optional<Real>& ms) {
    if (!ms) return QStringLiteral("-");
    return CultureNumber(*ms, u"0.0") + QStringLiteral(" ms");
}

SessionRowViewModel::SessionRowViewModel(details::SessionInfo session, DateTime readUtc, QObject* parent)
    : StateItemViewModel(parent), session_(std::move(session)), readUtc_(readUtc) {
    SetState(session_.State);
}

void SessionRowViewModel::Reset(details::SessionInfo session, DateTime readUtc) {
    SetState(session.State);
    if (session == session_ && readUtc == readUtc_) return;
    session_ = std::move(session);
    readUtc_ = readUtc;
    emit rowChanged();
}

QString SessionRowViewModel::Who() const {
    QStringList parts;
    for (const QString* part : {&session_.Login, &session_.Host, &session_.Program})
        if (!Blank(*part)) parts << *part;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString SessionRowViewModel::Wait() const {
    if (!session_.WaitType) return QString();
    return *session_.WaitType + u' ' + MonitorWords::Milliseconds(static_cast<double>(session_.WaitMs.value_or(0)));
}

QString SessionRowViewModel::Cpu() const {
    return MonitorWords::Milliseconds(static_cast<double>(session_.CpuMs));
}

QString SessionRowViewModel::Blocking() const {
    QStringList parts;
    if (session_.BlockedBy) parts << QStringLiteral("blocked by ") + QString::number(*session_.BlockedBy);
    if (session_.Blocking != 0) parts << QStringLiteral("blocks ") + QString::number(session_.Blocking);
    if (session_.OpenTransactions == 1) {
        parts << QStringLiteral("1 open transaction");
    } else if (session_.OpenTransactions >= 2) {
        parts << QString::number(session_.OpenTransactions) + QStringLiteral(" open transactions");
    }
    return parts.join(QStringLiteral(", "));
}

QString SessionRowViewModel::LastBatch() const {
    return session_.LastBatchUtc ? MonitorWords::Ago(*session_.LastBatchUtc, readUtc_) : QString();
}

BackupCellViewModel::BackupCellViewModel(details::BackupDay day, QObject* parent) : QObject(parent), day_(std::move(day)) {}

QColor BackupCellViewModel::Color() const {
    switch (day_.Kind()) {
    case BackupDayKind::Full:
    case BackupDayKind::Log: return QColor(QStringLiteral("#2E9E4F"));
    case BackupDayKind::Differential: return QColor(QStringLiteral("#3794FF"));
    case BackupDayKind::None: break;
    }
    return QColor(Qt::transparent);
}

double BackupCellViewModel::Opacity() const {
    switch (day_.Kind()) {
    case BackupDayKind::Full:
    case BackupDayKind::Differential: return 1;
    case BackupDayKind::Log: return 0.35;
    case BackupDayKind::None: break;
    }
    return 0;
}

QString BackupCellViewModel::Tip() const {
    return QLocale().toString(DateOf(day_.Date), QStringLiteral("ddd d MMM")) + QStringLiteral(": ") + BackupsOf(day_);
}

QString BackupCellViewModel::BackupsOf(const details::BackupDay& day) {
    if (day.Kind() == BackupDayKind::None) return QStringLiteral("no backups");
    QStringList parts;
    for (const auto& part : {Count(day.Full, u"full backup"), Count(day.Differential, u"differential"),
                             Count(day.Log, u"log backup")})
        if (part) parts << *part;
    return parts.join(QStringLiteral(", ")) + QStringLiteral(", ") + Megabytes(day.SizeMb);
}

QString BackupCellViewModel::KeyOf(const details::BackupDay& day) {
    return day.ToString();
}

BackupRowViewModel::BackupRowViewModel(details::DatabaseBackups backups, QObject* parent)
    : StateItemViewModel(parent),
      backups_(std::move(backups)),
      days_(new desktop::KeyedListModel<BackupCellViewModel, QString>(
          [](const BackupCellViewModel& cell) { return BackupCellViewModel::KeyOf(cell.Day()); }, this)) {
    SetState(backups_.State);
    FillDays();
}

void BackupRowViewModel::Reset(details::DatabaseBackups backups) {
    SetState(backups.State);
    if (backups == backups_) return;
    backups_ = std::move(backups);
    FillDays();
    emit rowChanged();
}

void BackupRowViewModel::FillDays() {
    // A day whose backups are unchanged keeps its cell; days are distinct
    // dates, so their texts are distinct keys.
    days_->Merge(
        backups_.Days, [](const details::BackupDay& day) { return BackupCellViewModel::KeyOf(day); },
        [](const details::BackupDay& day) { return std::make_unique<BackupCellViewModel>(day); },
        [](BackupCellViewModel&, const details::BackupDay&) {});
}

QString BackupRowViewModel::Recovery() const {
    return format::InvariantLower(backups_.RecoveryModel).replace(u'_', u'-');
}

desktop::KeyedListModelBase* BackupRowViewModel::DaysModel() const {
    return days_;
}

BackupCellViewModel* BackupRowViewModel::DayAt(int index) const {
    return days_->At(index);
}

int BackupRowViewModel::DayCount() const {
    return days_->Count();
}

FindingViewModel::FindingViewModel(inventory::InventoryFinding finding, QObject* parent)
    : StateItemViewModel(parent), finding_(std::move(finding)) {
    SetState(finding_.State);
}

void FindingViewModel::Reset(inventory::InventoryFinding finding) {
    SetState(finding.State);
    if (finding == finding_) return;
    finding_ = std::move(finding);
    emit rowChanged();
}

namespace DetailTexts {

QString FilesNote(const details::FileIoReport& report) {
    if (report.Note) return *report.Note;
    QString note = QStringLiteral("Averages since SQL Server started");
    if (report.SinceUtc) note += QStringLiteral(", ") + MonitorWords::Ago(*report.SinceUtc, report.ReadUtc);
    return note + QStringLiteral(". Reads or writes taking ") + CultureNumber(kWarningMs, u"0") +
           QStringLiteral(" ms or more on average are a warning, ") + CultureNumber(kCriticalMs, u"0") +
           QStringLiteral(" ms critical, once there are ") + QString::number(kLeastOperations) +
           QStringLiteral(" of them.");
}

QString SessionsNote(const details::SessionsReport& report) {
    if (report.Note) return *report.Note;
    const auto& sessions = report.Sessions;
    qint64 running = 0;
    qint64 blocked = 0;
    for (const details::SessionInfo& session : sessions) {
        if (session.Command) ++running;
        if (session.BlockedBy) ++blocked;
    }
    QString note = sessions.size() == 1 ? QStringLiteral("1 user session")
                                        : CultureNumber(static_cast<double>(sessions.size()), u"N0") + QStringLiteral(" user sessions");
    note += QStringLiteral(", ") + CultureNumber(static_cast<double>(running), u"N0") + QStringLiteral(" running");
    if (blocked > 0) note += QStringLiteral(", ") + CultureNumber(static_cast<double>(blocked), u"N0") + QStringLiteral(" blocked");
    return note + QStringLiteral(", read ") + MonitorWords::Local(report.ReadUtc) + u'.';
}

QString BackupsNote(const details::BackupCalendar& calendar) {
    const QLocale locale;
    QString note = locale.toString(DateOf(calendar.From), QStringLiteral("d MMM")) + QStringLiteral(" to ") +
                   locale.toString(DateOf(calendar.To), QStringLiteral("d MMM")) +
                   QStringLiteral(", by the server's date: green a full backup, blue a differential, pale log backups "
                                  "only. Hover a day for its backups.");
    if (calendar.Note) note += u' ' + *calendar.Note;
    return note;
}

QString InventoryFacts(const inventory::InventoryServer& server) {
    QStringList facts;
    const auto add = [&facts](const QString& fact) {
        if (!Blank(fact)) facts << fact;
    };
    add(server.Release);
    add(server.Edition);
    add((server.Version + u' ' + server.Level + u' ' + server.Update).trimmed());
    if (server.SupportEnds)
        add(QStringLiteral("support ends ") + QLocale().toString(DateOf(*server.SupportEnds), QLocale::ShortFormat));
    if (server.Cpus) add(QString::number(*server.Cpus) + QStringLiteral(" CPUs"));
    if (server.MemoryMb) add(Megabytes(static_cast<double>(*server.MemoryMb)) + QStringLiteral(" memory"));
    add(server.Collation);
    return facts.join(QStringLiteral(" \u00B7 "));
}

QString FindingsHeader(std::size_t findings) {
    if (findings == 0) return QStringLiteral("Nothing to look at");
    return QStringLiteral("What to look at (") + QString::number(findings) + u')';
}

LineViewModel DatabaseLine(const inventory::InventoryDatabase& database) {
    return {database.Name, database.State + QStringLiteral(", ") + database.RecoveryModel + QStringLiteral(", level ") +
                               QString::number(database.CompatibilityLevel) + QStringLiteral(", data ") +
                               Megabytes(static_cast<double>(database.DataMb)) + QStringLiteral(", log ") +
                               Megabytes(static_cast<double>(database.LogMb)) + QStringLiteral(", owner ") +
                               database.Owner};
}

LineViewModel SettingLine(const inventory::InventorySetting& setting) {
    return {setting.Name, CultureNumber(static_cast<double>(setting.Value), u"N0")};
}

LineViewModel LoginLine(const inventory::InventoryLogin& login) {
    QString detail = login.Role + QStringLiteral(", ") + login.Kind;
    if (login.Disabled) detail += QStringLiteral(", turned off");
    return {login.Login, detail};
}

QStringList UniqueKeys(QStringList keys) {
    QHash<QString, int> seen;
    for (QString& key : keys) {
        const int count = ++seen[key];
        if (count > 1) {
            // A made key may itself be taken by a later row: count on.
            QString made;
            int n = count;
            do made = key + u'#' + QString::number(n++);
            while (seen.contains(made));
            seen.insert(made, 1);
            key = made;
        }
    }
    return keys;
}

} // namespace DetailTexts

} // namespace quillmar::views

#include "moc_detail_rows.cpp"
