#include "views/server/versions_view_model.h"

#include "views/server/culture_numbers.h"

#include <QHash>

namespace quillmar::views {

using inventory::VersionRow;
using inventory::VersionState;
using inventory::VersionSummary;

VersionCountViewModel::VersionCountViewModel(QString title, QString count, QString level, QObject* parent)
    : QObject(parent), title_(std::move(title)), count_(std::move(count)), level_(std::move(level)) {}

ReleaseLegendViewModel::ReleaseLegendViewModel(QString release, QString servers, QColor brush, QObject* parent)
    : QObject(parent), release_(std::move(release)), servers_(std::move(servers)), brush_(brush) {}

VersionRowViewModel::VersionRowViewModel(VersionRow row, QString key, QObject* parent)
    : QObject(parent), row_(std::move(row)), key_(std::move(key)) {}

void VersionRowViewModel::Set(const VersionRow& row) {
    if (row_ == row) return;
    row_ = row;
    emit changed();
}

QString VersionRowViewModel::Build() const {
    if (!row_.Version) return QStringLiteral("");
    return row_.Update ? *row_.Update + QStringLiteral(", ") + *row_.Version : *row_.Version;
}

QString VersionRowViewModel::Tag() const {
    switch (row_.State) {
    case VersionState::Current:
        return QStringLiteral("current");
    case VersionState::SecurityUpdate:
        return QStringLiteral("security update");
    case VersionState::Behind:
        return row_.UpdatesBehind && *row_.UpdatesBehind > 0 ? QString::number(*row_.UpdatesBehind) + QStringLiteral(" behind")
                                                             : QStringLiteral("behind");
    case VersionState::OutOfSupport:
        return QStringLiteral("out of support");
    case VersionState::Managed:
        return QStringLiteral("Azure");
    case VersionState::Unknown:
        break;
    }
    return QStringLiteral("not known");
}

bool VersionRowViewModel::IsOk() const {
    return row_.State == VersionState::Current || row_.State == VersionState::Managed;
}

bool VersionRowViewModel::IsWarning() const {
    return row_.State == VersionState::SecurityUpdate || row_.State == VersionState::Behind;
}

bool VersionRowViewModel::IsCritical() const { return row_.State == VersionState::OutOfSupport; }

const std::array<QColor, 8>& VersionsViewModel::Palette() {
    static const std::array<QColor, 8> palette{
        QColor(QStringLiteral("#3794FF")), QColor(QStringLiteral("#A371F7")), QColor(QStringLiteral("#D9822B")), QColor(QStringLiteral("#2E9E4F")),
        QColor(QStringLiteral("#1BA3A3")), QColor(QStringLiteral("#C2A100")), QColor(QStringLiteral("#D64545")), QColor(QStringLiteral("#8A8A8A"))};
    return palette;
}

VersionsViewModel::VersionsViewModel(QObject* parent)
    : ViewModelBase(parent),
      legend_(new desktop::KeyedListModel<ReleaseLegendViewModel, desktop::RowIdentity>(this)),
      counts_(new desktop::KeyedListModel<VersionCountViewModel, desktop::RowIdentity>(this)),
      rows_(new desktop::KeyedListModel<VersionRowViewModel>([](const VersionRowViewModel& row) { return row.Key(); },
                                                             this)) {}

QString VersionsViewModel::Plural(int n, const QString& word) {
    if (n == 1) return QStringLiteral("1 ") + word;
    return CultureNumber(n, u"N0") + u' ' + word + u's';
}

void VersionsViewModel::Show(const VersionSummary& summary, bool stored, const QList<bool>& earlier) {
    desktop::PieSlices slices;
    std::vector<std::unique_ptr<ReleaseLegendViewModel>> legend;
    for (std::size_t i = 0; i < summary.Releases.size(); ++i) {
        const auto& release = summary.Releases[i];
        const QColor brush = Palette()[i % Palette().size()];
        slices.append(desktop::PieSlice{static_cast<double>(release.Servers), brush});
        const QString servers =
            release.Servers == 1 ? QStringLiteral("1 server") : CultureNumber(release.Servers, u"N0") + QStringLiteral(" servers");
        legend.push_back(std::make_unique<ReleaseLegendViewModel>(release.Release, servers, brush));
    }
    legend_->Clear();
    legend_->Insert(0, std::move(legend));
    slices_ = std::move(slices);
    emit slicesChanged();

    // A server whose check failed just now keeps the version an earlier
    // check found, but the headline must not call it checked.
    int checked = 0;
    int behind = 0;
    int earlierKnown = 0;
    for (qsizetype i = 0; i < static_cast<qsizetype>(summary.Servers.size()); ++i) {
        const VersionRow& row = summary.Servers[static_cast<std::size_t>(i)];
        if (row.State == VersionState::Unknown) continue;
        if (earlier.value(i)) {
            ++earlierKnown;
            continue;
        }
        ++checked;
        if (row.State == VersionState::Behind) ++behind;
    }
    QString headline;
    if (checked == 0 && earlierKnown == 0) {
        headline = QStringLiteral("No server's version is known yet.");
    } else if (checked > 0 && behind == 0) {
        headline = QStringLiteral("None of the ") + Plural(checked, QStringLiteral("server")) + QStringLiteral(" checked is behind the latest update.");
    } else if (checked > 0) {
        headline = QString::number(behind) + QStringLiteral(" of the ") + Plural(checked, QStringLiteral("server")) + QStringLiteral(" checked ") +
                   (behind == 1 ? QStringLiteral("is") : QStringLiteral("are")) + QStringLiteral(" behind the latest update.");
    }
    if (earlierKnown > 0) {
        if (!headline.isEmpty()) headline += u' ';
        headline += Plural(earlierKnown, QStringLiteral("server")) + QStringLiteral(" could not be checked now: ") +
                    (earlierKnown == 1 ? QStringLiteral("its version is") : QStringLiteral("their versions are")) +
                    QStringLiteral(" from an earlier check.");
    }
    SetField(headline_, std::move(headline), &VersionsViewModel::headlineChanged);

    struct Box {
        QString title;
        QString level;
        int count;
    };
    const Box boxes[] = {
        {QStringLiteral("On the latest update"), QStringLiteral("ok"), summary.Current},
        {QStringLiteral("A security update short"), QStringLiteral("warning"), summary.SecurityUpdate},
        {QStringLiteral("Behind the latest update"), QStringLiteral("warning"), summary.Behind},
        {QStringLiteral("Out of support"), QStringLiteral("critical"), summary.OutOfSupport},
        {QStringLiteral("Kept up to date by Azure"), QStringLiteral("ok"), summary.Managed},
        {QStringLiteral("Not known"), QStringLiteral(""), summary.Unknown},
    };
    std::vector<std::unique_ptr<VersionCountViewModel>> counts;
    for (const Box& box : boxes) {
        if (box.count > 0) counts.push_back(std::make_unique<VersionCountViewModel>(box.title, CultureNumber(box.count, u"N0"), box.level));
    }
    counts_->Clear();
    counts_->Insert(0, std::move(counts));

    // The usual refresh lists the same servers in the same order: each row
    // takes its server's new verdict, with no look-up by name.
    const std::vector<VersionRow>& servers = summary.Servers.Items();
    bool same = rows_->Count() == static_cast<int>(servers.size());
    for (int i = 0; same && i < rows_->Count(); ++i) same = rows_->At(i)->Key() == servers[static_cast<std::size_t>(i)].Name;
    if (same) {
        for (int i = 0; i < rows_->Count(); ++i) rows_->At(i)->Set(servers[static_cast<std::size_t>(i)]);
    } else {
        MergeRows(servers);
    }

    const QString source = stored ? QStringLiteral("From what the history store last saw of each server, and its inventory.")
                                  : QStringLiteral("From the checks run here. Set a history store to see each server's update too.");
    SetField(note_,
             source + QStringLiteral(" Quillmar's list of the latest updates is from ") + summary.ListedOn.ToString(u"yyyy-MM-dd") +
                 u'.',
             &VersionsViewModel::noteChanged);
}

void VersionsViewModel::MergeRows(const std::vector<VersionRow>& servers) {
    // Names are unique in a project; a name seen again still gets a row of its own.
    struct Keyed {
        const VersionRow* row;
        QString key;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(servers.size());
    QHash<QString, int> seen;
    for (const VersionRow& row : servers) {
        const int before = seen[row.Name]++;
        keyed.push_back({&row, before == 0 ? row.Name : row.Name + u'\n' + QString::number(before)});
    }
    rows_->Merge(
        keyed, [](const Keyed& item) { return item.key; },
        [](const Keyed& item) { return std::make_unique<VersionRowViewModel>(*item.row, item.key); },
        [](VersionRowViewModel& row, const Keyed& item) { row.Set(*item.row); });
}

} // namespace quillmar::views

#include "moc_versions_view_model.cpp"
