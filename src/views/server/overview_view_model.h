#pragma once

#include "base/datetime.h"
#include "desktop/charts.h"
#include "desktop/command.h"
#include "desktop/keyed_list_model.h"
#include "desktop/view_model_base.h"
#include "monitor/store/alert_records.h"
#include "monitor/store/store_records.h"
#include "views/common/list_rows.h"
#include "views/common/state_item_view_model.h"
#include "views/server/versions_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar::views {

// One small metric line of a server card: its title, the last value and the
// chart of the values. A card keeps its lines across Shows; only the value
// and the chart change.
class CardLineViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QString value READ Value NOTIFY valueChanged FINAL)
    Q_PROPERTY(quillmar::desktop::ChartPoints points READ Points NOTIFY pointsChanged FINAL)
    Q_PROPERTY(bool hasLine READ HasLine NOTIFY pointsChanged FINAL)

public:
    CardLineViewModel(QString title, QString value, desktop::ChartPoints points, QObject* parent = nullptr);
    const QString& Title() const { return title_; }
    const QString& Value() const { return value_; }
    const desktop::ChartPoints& Points() const { return points_; }
    bool HasLine() const { return points_.size() > 1; }
    // Raises the change notices of what differs only.
    void Set(QString value, desktop::ChartPoints points);

signals:
    void valueChanged();
    void pointsChanged();

private:
    QString title_;
    QString value_;
    desktop::ChartPoints points_;
};

// What a card's lines were last drawn from. Equal sources give equal lines,
// so a Show leaves a card alone whose server has nothing new. A row's live
// samples only grow at the back and drop at the front: a new sample is a new
// last element, told by its place in memory and its time.
struct CardLinesSource {
    bool stored = false;
    // From the history store: the server's lists (the same list objects).
    std::array<store::MetricSeries, 3> series;
    // Live: the row's samples.
    std::size_t samples = 0;
    const void* first = nullptr;
    const void* last = nullptr;
    DateTime firstUtc;
    DateTime lastUtc;

    bool operator==(const CardLinesSource&) const = default;
};

// One server's card: its row (name, place, state, line) and three metric
// lines; the card's command opens the server. Its key is its row: a Show
// keeps the card of a row it had, with the lines brought up to date.
class CardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(quillmar::views::ServerRowViewModel* row READ Row CONSTANT FINAL)
    // False once the row is gone: a view lets go of the card's delegate then,
    // before its bindings read the row.
    Q_PROPERTY(bool hasRow READ HasRow NOTIFY hasRowChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* lines READ Lines CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::Command* openCommand READ OpenCommand CONSTANT FINAL)

public:
    using Open = std::function<void(ServerRowViewModel*)>;
    using Key = quintptr;
    CardViewModel(ServerRowViewModel* row, Open open, std::vector<std::unique_ptr<CardLineViewModel>> lines,
                  QObject* parent = nullptr);
    static Key KeyOf(const ServerRowViewModel* row) { return reinterpret_cast<Key>(row); }
    // The row the card was made for, even once the row is gone.
    Key CardKey() const { return key_; }
    // None once the row is gone.
    ServerRowViewModel* Row() const { return row_.data(); }
    bool HasRow() const { return !row_.isNull(); }
    desktop::KeyedListModelBase* Lines() const { return lines_; }
    CardLineViewModel* LineAt(int index) const { return lines_->At(index); }
    desktop::Command* OpenCommand();
    void SetOpen(Open open) { open_ = std::move(open); }

    // What the lines show now, and what they are to show once redrawn.
    const CardLinesSource& Source() const { return source_; }
    void SetSource(CardLinesSource source) { source_ = std::move(source); }
    const std::optional<CardLinesSource>& Wanted() const { return wanted_; }
    void SetWanted(std::optional<CardLinesSource> wanted) { wanted_ = std::move(wanted); }
    // The row's server key in the history store, worked out once.
    const QString& StoreKey();

signals:
    void hasRowChanged();

private:
    Key key_;
    QPointer<ServerRowViewModel> row_;
    Open open_;
    desktop::KeyedListModel<CardLineViewModel, desktop::RowIdentity>* lines_;
    desktop::Command* openCommand_ = nullptr;
    CardLinesSource source_;
    std::optional<CardLinesSource> wanted_;
    std::optional<QString> storeKey_;
};

// The cards of one server group; the title is none when no server has a
// group. Its key is the group's name in invariant upper case (the empty text
// for the servers without a group), so a Show keeps the group and its cards.
class CardGroupViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString title READ TitleText NOTIFY titleChanged FINAL)
    Q_PROPERTY(bool hasTitle READ HasTitle NOTIFY titleChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* cards READ Cards CONSTANT FINAL)

public:
    using CardList = desktop::KeyedListModel<CardViewModel, CardViewModel::Key>;
    CardGroupViewModel(QString key, std::optional<QString> title, QObject* parent = nullptr);
    const QString& GroupKey() const { return key_; }
    const std::optional<QString>& Title() const { return title_; }
    QString TitleText() const { return title_.value_or(QString()); }
    bool HasTitle() const { return title_.has_value(); }
    void SetTitle(std::optional<QString> title);
    desktop::KeyedListModelBase* Cards() const { return cards_; }
    CardList& CardRows() const { return *cards_; }

signals:
    void titleChanged();

private:
    QString key_;
    std::optional<QString> title_;
    CardList* cards_;
};

// One alert of the LATEST ALERTS column; a resolved alert shows as fine.
// Its ages are told again as time passes.
class LatestAlertViewModel : public quillmar::views::StateItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QString message READ Message CONSTANT FINAL)
    Q_PROPERTY(QString when READ When NOTIFY whenChanged FINAL)
    Q_PROPERTY(quillmar::desktop::Command* openCommand READ OpenCommand CONSTANT FINAL)

public:
    // Opens the first server with the given server key.
    using Open = std::function<void(const QString& serverKey)>;
    LatestAlertViewModel(store::AlertState alert, DateTime now, Open open, QObject* parent = nullptr);
    const store::AlertState& Alert() const { return alert_; }
    const QString& Title() const { return title_; }
    const QString& Message() const { return alert_.Message; }
    const QString& When() const { return when_; }
    desktop::Command* OpenCommand();
    // Tells when it fired and changed, or came back, again at `now`.
    void TellAges(DateTime now);

signals:
    void whenChanged();

private:
    store::AlertState alert_;
    Open open_;
    QString title_;
    QString when_;
    desktop::Command* openCommand_ = nullptr;
};

// The overview of the estate: server cards by group, the latest alerts and
// the Versions tab. It reads nothing itself: the main view model feeds it.
// Every Show makes the groups and cards follow the rows by key: the groups
// and cards of servers still there stay (with their delegates, and so the
// view's scroll position), only what changed is redrawn, and a Show after
// one server's check costs little. The lines of new cards, and of kept cards
// whose servers have something new, are drawn in display order, at most a
// few hundred cards a turn of the event loop (the first of them in the
// Show's own turn), so that showing or refreshing a large estate never holds
// the window up.
class OverviewViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(int tab READ Tab WRITE SetTab NOTIFY tabChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* groups READ Groups CONSTANT FINAL)
    Q_PROPERTY(QString note READ Note NOTIFY noteChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* latestAlerts READ LatestAlerts CONSTANT FINAL)
    Q_PROPERTY(bool hasAlerts READ HasAlerts NOTIFY hasAlertsChanged FINAL)
    Q_PROPERTY(bool noAlerts READ NoAlerts NOTIFY noAlertsChanged FINAL)
    Q_PROPERTY(quillmar::views::VersionsViewModel* versions READ Versions CONSTANT FINAL)

public:
    // A card's lines: the metric, its title and its unit, in card order.
    struct CardLine {
        QStringView metric;
        QStringView title;
        QStringView unit;
    };
    static const std::array<CardLine, 3>& CardLines();

    explicit OverviewViewModel(QObject* parent = nullptr);

    int Tab() const { return tab_; }
    void SetTab(int tab);
    desktop::KeyedListModelBase* Groups() const { return groups_; }
    const QString& Note() const { return note_; }
    desktop::KeyedListModelBase* LatestAlerts() const { return latestAlerts_; }
    bool HasAlerts() const { return hasAlerts_; }
    bool NoAlerts() const { return hasAlerts_ && latestAlerts_->Count() == 0; }
    VersionsViewModel* Versions() const { return versions_; }

    // `rows` in the order of the server list; `metrics` the estate's metrics
    // of the last hour by server key, none without a history store read.
    void Show(const QList<ServerRowViewModel*>& rows, const std::optional<store::EstateMetrics>& metrics,
              CardViewModel::Open open);
    // `alerts` in display order, none to hide the column.
    void ShowAlerts(const std::optional<std::vector<store::AlertState>>& alerts, DateTime now,
                    LatestAlertViewModel::Open open);
    // Tells the latest alerts' ages again, at `now`.
    void TellAges(DateTime now);

    // A value as a card line shows it: "0.#" below 10, else "N0", in the
    // user's locale, then the unit ("3.1 ms/s", "43%").
    static QString Write(double value, QStringView unit);

    // The groups of servers by their group names (none as the empty text),
    // compared ignoring case; named groups first by name in the user's
    // locale ignoring case, the unnamed group last, ties as first seen.
    // Each group holds the indexes of its servers in their order.
    struct GroupPlan {
        QString name; // empty for the servers without a group
        std::vector<int> rows;
    };
    static std::vector<GroupPlan> GroupsOf(const std::vector<std::optional<QString>>& groups);

    // The work of redrawing cards a turn of the event loop takes at most: a
    // card counts its live samples (each read for the three lines) and a
    // fixed share for making its texts and charts, so a turn redraws 200
    // cards of one sample and fewer of more.
    static constexpr std::size_t kCardCost = 50;
    static constexpr std::size_t kWorkPerTurn = 200 * (kCardCost + 1);
    // New cards a turn of the event loop makes at most: a Show of more new
    // cards makes the rest over the next turns, in display order.
    static constexpr int kNewCardsPerTurn = 50;
    // Whether some cards wait to be made, or their lines to be drawn.
    bool IsDrawing() const { return rest_ != nullptr || nextWaiting_ < waiting_.size(); }

signals:
    void tabChanged();
    void noteChanged();
    void hasAlertsChanged();
    void noAlertsChanged();

private:
    // A card's line as a Show draws it.
    struct LineShown {
        QString value;
        desktop::ChartPoints points;
    };
    static CardLinesSource SourceOf(CardViewModel& card, const std::optional<store::EstateMetrics>& metrics);
    static std::array<LineShown, 3> LinesOf(const ServerRowViewModel& row, const CardLinesSource& source);
    std::unique_ptr<CardViewModel> MakeCard(ServerRowViewModel* row, const CardViewModel::Open& open,
                                                   const std::optional<store::EstateMetrics>& metrics);
    void ShowCards(CardGroupViewModel& group, const QList<ServerRowViewModel*>& rows, const std::vector<int>& plan,
                   const CardViewModel::Open& open, const std::optional<store::EstateMetrics>& metrics);
    static void Draw(CardViewModel& card, CardLinesSource source);
    // Keeps a card of the Show: its command follows `open`, and its lines
    // are queued to be redrawn when its server has something new.
    void Keep(CardViewModel& card, const CardViewModel::Open& open, const std::optional<store::EstateMetrics>& metrics);
    // Keeps every card when `rows` are the rows of the last Show in the same
    // groups; false, doing nothing, otherwise.
    bool KeepAll(const QList<ServerRowViewModel*>& rows, const CardViewModel::Open& open,
                 const std::optional<store::EstateMetrics>& metrics);
    void ShowNote(const QList<ServerRowViewModel*>& rows, const std::optional<store::EstateMetrics>& metrics);
    // Shows again what the last Show left for later.
    void ShowRest();
    // Redraws the next cards waiting, and asks for another turn while some wait.
    void DrawWaiting();

    // The kept cards whose lines wait to be redrawn, in display order.
    std::vector<QPointer<CardViewModel>> waiting_;
    // New cards the Show under way may still make in this turn, and whether
    // some were left for later.
    int newCards_ = 0;
    bool later_ = false;
    // A Show whose new cards did not all fit in its turn.
    struct RestOfShow {
        QList<QPointer<ServerRowViewModel>> rows;
        std::optional<store::EstateMetrics> metrics;
        CardViewModel::Open open;
    };
    std::unique_ptr<RestOfShow> rest_;
    // The rows of the last Show, as given, and their groups then (none while
    // some of its cards wait to be made).
    QList<ServerRowViewModel*> shownRows_;
    std::vector<std::optional<QString>> shownGroups_;
    std::size_t nextWaiting_ = 0;
    bool drawPosted_ = false;

    int tab_ = 0;
    desktop::KeyedListModel<CardGroupViewModel, QString>* groups_;
    QString note_;
    desktop::KeyedListModel<LatestAlertViewModel, desktop::RowIdentity>* latestAlerts_;
    bool hasAlerts_ = false;
    VersionsViewModel* versions_;
};

} // namespace quillmar::views
