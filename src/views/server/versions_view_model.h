#pragma once

#include "desktop/charts.h"
#include "desktop/keyed_list_model.h"
#include "desktop/view_model_base.h"
#include "monitor/inventory/version_rules.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <array>

namespace quillmar::views {

// One count box of the Versions tab: how many servers are in one state of
// currency; `Level` is "ok", "warning", "critical" or empty.
class VersionCountViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QString count READ Count CONSTANT FINAL)
    Q_PROPERTY(QString level READ Level CONSTANT FINAL)
    Q_PROPERTY(bool isOk READ IsOk CONSTANT FINAL)
    Q_PROPERTY(bool isWarning READ IsWarning CONSTANT FINAL)
    Q_PROPERTY(bool isCritical READ IsCritical CONSTANT FINAL)

public:
    VersionCountViewModel(QString title, QString count, QString level, QObject* parent = nullptr);
    const QString& Title() const { return title_; }
    const QString& Count() const { return count_; }
    const QString& Level() const { return level_; }
    bool IsOk() const { return level_ == u"ok"; }
    bool IsWarning() const { return level_ == u"warning"; }
    bool IsCritical() const { return level_ == u"critical"; }

private:
    QString title_;
    QString count_;
    QString level_;
};

// One legend row of the ring chart: a release, its number of servers and
// the colour of its slice.
class ReleaseLegendViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString release READ Release CONSTANT FINAL)
    Q_PROPERTY(QString servers READ Servers CONSTANT FINAL)
    Q_PROPERTY(QColor brush READ Brush CONSTANT FINAL)

public:
    ReleaseLegendViewModel(QString release, QString servers, QColor brush, QObject* parent = nullptr);
    const QString& Release() const { return release_; }
    const QString& Servers() const { return servers_; }
    const QColor& Brush() const { return brush_; }

private:
    QString release_;
    QString servers_;
    QColor brush_;
};

// One server's row of the Versions tab. The tab keeps its rows by server
// name across Shows (with their delegates); a Show puts the server's row in.
class VersionRowViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString name READ Name NOTIFY changed FINAL)
    Q_PROPERTY(QString release READ Release NOTIFY changed FINAL)
    Q_PROPERTY(QString note READ Note NOTIFY changed FINAL)
    Q_PROPERTY(QString build READ Build NOTIFY changed FINAL)
    Q_PROPERTY(QString tag READ Tag NOTIFY changed FINAL)
    Q_PROPERTY(bool isOk READ IsOk NOTIFY changed FINAL)
    Q_PROPERTY(bool isWarning READ IsWarning NOTIFY changed FINAL)
    Q_PROPERTY(bool isCritical READ IsCritical NOTIFY changed FINAL)

public:
    explicit VersionRowViewModel(inventory::VersionRow row, QString key = {}, QObject* parent = nullptr);
    const QString& Name() const { return row_.Name; }
    const QString& Release() const { return row_.Release; }
    const QString& Note() const { return row_.Note; }
    // The update and the version ("CU12, 16.0.4135.4"), the version alone, or empty.
    QString Build() const;
    QString Tag() const;
    bool IsOk() const;
    bool IsWarning() const;
    bool IsCritical() const;
    // The row's key in the tab: the server's name, and how many rows before
    // it bear the same name.
    const QString& Key() const { return key_; }
    // Raises the change notice only when the row differs.
    void Set(const inventory::VersionRow& row);

signals:
    void changed();

private:
    inventory::VersionRow row_;
    QString key_;
};

// The Versions tab of the overview: the estate's releases as a ring, the
// count boxes, a headline, a note and one row per server. Every Show
// replaces all of it; the server rows are kept by name and changed in place,
// so a Show over a large estate remakes no row view.
class VersionsViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(quillmar::desktop::PieSlices slices READ Slices NOTIFY slicesChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* legend READ Legend CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* counts READ Counts CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* rows READ Rows CONSTANT FINAL)
    Q_PROPERTY(QString headline READ Headline NOTIFY headlineChanged FINAL)
    Q_PROPERTY(QString note READ Note NOTIFY noteChanged FINAL)

public:
    // The release colours, in order; a ninth release takes the first again.
    static const std::array<QColor, 8>& Palette();

    explicit VersionsViewModel(QObject* parent = nullptr);

    // `stored`: the versions are what the history store last saw, not what
    // the checks run here found. `earlier`, one flag per row of the summary
    // (missing flags are false): the server's check failed just now, so its
    // version is only what an earlier check found; its row stays, but the
    // headline does not count it as checked.
    void Show(const inventory::VersionSummary& summary, bool stored, const QList<bool>& earlier = {});

    const desktop::PieSlices& Slices() const { return slices_; }
    desktop::KeyedListModelBase* Legend() const { return legend_; }
    desktop::KeyedListModelBase* Counts() const { return counts_; }
    desktop::KeyedListModelBase* Rows() const { return rows_; }
    const QString& Headline() const { return headline_; }
    const QString& Note() const { return note_; }

    // "1 server", "3 servers", "1,204 servers".
    static QString Plural(int n, const QString& word);

signals:
    void slicesChanged();
    void headlineChanged();
    void noteChanged();

private:
    // Makes the rows follow `servers` by key, adding and dropping rows.
    void MergeRows(const std::vector<inventory::VersionRow>& servers);

    desktop::PieSlices slices_;
    desktop::KeyedListModel<ReleaseLegendViewModel, desktop::RowIdentity>* legend_;
    desktop::KeyedListModel<VersionCountViewModel, desktop::RowIdentity>* counts_;
    desktop::KeyedListModel<VersionRowViewModel>* rows_;
    QString headline_;
    QString note_;
};

} // namespace quillmar::views
