#pragma once

#include "desktop/command.h"
#include "desktop/keyed_list_model.h"
#include "desktop/view_model_base.h"
#include "views/server/history_view_models.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <stop_token>
#include <vector>

namespace quillmar::views {

class ServerViewModel;

// The History tab of a server page: what the history store kept about the
// server over the chosen period (the chart with its week-ago lines, the
// four small charts and the stored checks), and opening a stored check on
// the Health tab. A read replaces the tab's content whole, only once every
// part of it has been read; a read that fails leaves what was shown.
class HistoryTabViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(quillmar::views::HistoryChartViewModel* chart READ Chart CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* chartLines READ ChartLinesModel CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* checks READ ChecksModel CONSTANT FINAL)
    QUILLMAR_COMMAND(AsyncCommand, readHistoryCommand, ReadHistoryCommand)

public:
    // The most stored checks one read lists.
    static constexpr int kMostChecks = 200;

    explicit HistoryTabViewModel(ServerViewModel& page);

    HistoryChartViewModel* Chart() const { return chart_; }
    desktop::KeyedListModelBase* ChartLinesModel() const { return chartLines_; }
    std::vector<ChartViewModel*> ChartLines() const;
    desktop::KeyedListModelBase* ChecksModel() const { return checks_; }
    std::vector<CheckRowViewModel*> Checks() const;

    desktop::OwnedTask<void> ReadHistoryAsync();
    // Puts the stored check on the page's Health tab.
    desktop::OwnedTask<void> OpenStoredAsync(qint64 checkId);

    static QString GoneText() { return QStringLiteral("That check is no longer kept."); }

private:
    desktop::OwnedTask<void> HistoryWork(int hours, std::stop_token token);
    desktop::OwnedTask<void> StoredWork(qint64 checkId, std::stop_token token);

    ServerViewModel& page_;
    HistoryChartViewModel* chart_;
    desktop::KeyedListModel<ChartViewModel, desktop::RowIdentity>* chartLines_;
    desktop::KeyedListModel<CheckRowViewModel, qint64>* checks_;
};

} // namespace quillmar::views
