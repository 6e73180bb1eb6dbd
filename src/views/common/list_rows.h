#pragma once

#include "base/datetime.h"
#include "monitor/alerts/alert_settings.h"
#include "monitor/health/health_metrics.h"
#include "monitor/health/health_report.h"
#include "monitor/project/monitor_project.h"
#include "monitor/store/alert_records.h"
#include "monitor/store/store_records.h"
#include "views/common/state_item_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The rows of the main window's lists: projects, servers, open alerts and
// alert channels. Each row has a stable key for the keyed list models.
namespace quillmar::views {

// One project file of the list: its name and a line about it, loaded or not.
class ProjectItemViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString path READ Path CONSTANT FINAL)
    Q_PROPERTY(QString name READ Name NOTIFY nameChanged FINAL)
    Q_PROPERTY(QString description READ Description NOTIFY descriptionChanged FINAL)
    Q_PROPERTY(bool hasProject READ HasProject NOTIFY projectChanged FINAL)
    Q_PROPERTY(QString error READ ErrorText NOTIFY errorChanged FINAL)
    Q_PROPERTY(bool hasError READ HasError NOTIFY hasErrorChanged FINAL)

public:
    explicit ProjectItemViewModel(QString path, QObject* parent = nullptr);

    // The full path of the project file, which keys the row.
    const QString& Path() const { return path_; }
    QString Key() const { return path_; }

    const std::optional<project::MonitorProject>& Project() const { return project_; }
    // Raises the changes of the project, the name and the description.
    void SetProject(std::optional<project::MonitorProject> project);
    const std::optional<QString>& Error() const { return error_; }
    // Raises the changes of the error, the description and the error flag.
    void SetError(std::optional<QString> error);

    bool HasProject() const { return project_.has_value(); }
    QString ErrorText() const { return error_.value_or(QString()); }
    bool HasError() const { return error_.has_value(); }
    // The project's name, else the file name without ".monitor.json".
    QString Name() const;
    // The error; else the file name while nothing is loaded; else the number
    // of servers and whether the project keeps history.
    QString Description() const;

signals:
    void projectChanged();
    void nameChanged();
    void descriptionChanged();
    void errorChanged();
    void hasErrorChanged();

private:
    QString path_;
    std::optional<project::MonitorProject> project_;
    std::optional<QString> error_;
};

// Metric name to value, names compared ordinally. Every server's row keeps
// the values of up to 120 checks, some 20 to 35 each: the names, the same
// from one check to the next and from one server to the next, are kept once
// (sorted) and shared by every set that has them; a set keeps only its values.
class MetricValues {
public:
    // The metrics of a report; of two with one name, the later counts.
    static MetricValues Of(const SharedList<health::HealthMetric>& metrics);

    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    // The value of `name`; null when there is none.
    const double* Find(const QString& name) const;
    // The value of `name`; std::out_of_range when there is none.
    double at(const QString& name) const;

    bool operator==(const MetricValues& other) const;

private:
    using Names = std::vector<QString>;
    std::shared_ptr<const Names> names_;
    std::vector<double> values_; // by the names' order
};

// The metric values of one live check and when it was made.
struct ServerSample {
    MetricValues Values;
    DateTime CheckedUtc;

    bool operator==(const ServerSample&) const = default;
};

// One watched server of the selected project: its state, a one-line result
// and when it was made, from a live check, the history store or a password
// request, whichever came last.
class ServerRowViewModel : public quillmar::views::StateItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString name READ Name CONSTANT FINAL)
    Q_PROPERTY(QString where READ Where CONSTANT FINAL)
    Q_PROPERTY(QString line READ Line NOTIFY lineChanged FINAL)
    Q_PROPERTY(QString when READ WhenText NOTIFY whenChanged FINAL)
    Q_PROPERTY(bool hasWhen READ HasWhen NOTIFY whenChanged FINAL)
    Q_PROPERTY(bool needsPassword READ NeedsPassword NOTIFY needsPasswordChanged FINAL)

public:
    static constexpr int kMaxSamples = 120;

    explicit ServerRowViewModel(project::WatchedServer server, QObject* parent = nullptr);

    const project::WatchedServer& Server() const { return server_; }
    // The server's name in invariant lower case: names are unique in a
    // project whatever their letter case.
    QString Key() const;
    const QString& Name() const { return server_.Name; }
    QString Where() const;

    const QString& Line() const { return line_; }
    void SetLine(QString line);
    const std::optional<QString>& When() const { return when_; }
    void SetWhen(std::optional<QString> when);
    QString WhenText() const { return when_.value_or(QString()); }
    bool HasWhen() const { return when_.has_value(); }
    bool NeedsPassword() const { return needsPassword_; }
    void SetNeedsPassword(bool needsPassword);

    // The last live report put into the row (no change signal).
    const std::optional<health::HealthReport>& Report() const { return report_; }
    // The metric values of the live checks, oldest first, at most 120.
    const std::vector<ServerSample>& Samples() const { return samples_; }

    // Shows a live check made at `now`.
    void Show(const health::HealthReport& report, DateTime now);
    // Shows what the collector last saw, unless the row holds a live check
    // at least as new; `alert` is the open alert picked for the server.
    void ShowStored(const store::StoredServer& stored, const std::optional<store::AlertState>& alert, DateTime now);
    // Marks the row as waiting for its SQL login's password.
    void ShowNeedsPassword();
    // Tells the age of the result shown again, at `now`.
    void TellAges(DateTime now);

    // The one-line summary of a report: its error, else the worst area's
    // summary and how many more areas are not fine, else "All fine".
    static QString LineOf(const health::HealthReport& report);

signals:
    void lineChanged();
    void whenChanged();
    void needsPasswordChanged();

private:
    project::WatchedServer server_;
    QString line_ = QStringLiteral("Not checked yet");
    std::optional<QString> when_;
    // The time `when_` tells the age of, and whether the collector saw it
    // (else a live check made it); none while the row shows no result.
    std::optional<DateTime> whenUtc_;
    bool whenStored_ = false;
    bool needsPassword_ = false;
    std::optional<health::HealthReport> report_;
    // Oldest first. A vector, not a deque: a deque takes over half a
    // kilobyte before its first sample, for every server's row.
    std::vector<ServerSample> samples_;
};

// One open alert of the history store; its texts are fixed when it is made,
// apart from the ages in `When`, told again as time passes.
class AlertRowViewModel : public quillmar::views::StateItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QString message READ Message CONSTANT FINAL)
    Q_PROPERTY(QString when READ When NOTIFY whenChanged FINAL)

public:
    AlertRowViewModel(store::AlertState alert, DateTime now, QObject* parent = nullptr);

    const store::AlertState& Alert() const { return alert_; }
    QString Key() const;
    const QString& Title() const { return title_; }
    const QString& Message() const { return alert_.Message; }
    const QString& When() const { return when_; }
    // Tells when it fired and changed again, at `now`.
    void TellAges(DateTime now);
    // "Fired 2 hours ago, changed just now": an open alert's ages at `now`.
    static QString FiredText(const store::AlertState& alert, DateTime now);

signals:
    void whenChanged();

private:
    store::AlertState alert_;
    QString title_;
    QString when_;
};

// One alert channel of the selected project and whether its secret is saved.
class ChannelRowViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString name READ Name CONSTANT FINAL)
    Q_PROPERTY(QString kind READ Kind CONSTANT FINAL)
    Q_PROPERTY(bool secretSaved READ SecretSaved NOTIFY secretSavedChanged FINAL)
    Q_PROPERTY(QString description READ Description NOTIFY descriptionChanged FINAL)

public:
    explicit ChannelRowViewModel(alerts::AlertChannel channel, QObject* parent = nullptr);

    const alerts::AlertChannel& Channel() const { return channel_; }
    // The channel's trimmed name in invariant lower case, as its secret is keyed.
    QString Key() const;
    const QString& Name() const { return channel_.Name; }
    // "Email to " and the addresses, "Teams" or "Slack".
    QString Kind() const;
    bool SecretSaved() const { return secretSaved_; }
    // Raises the changes of the flag and the description.
    void SetSecretSaved(bool saved);
    // The kind and whether its secret is saved, or that it needs none.
    QString Description() const;

signals:
    void secretSavedChanged();
    void descriptionChanged();

private:
    alerts::AlertChannel channel_;
    bool secretSaved_ = false;
};

} // namespace quillmar::views
