#pragma once

#include "base/datetime.h"
#include "monitor/queries/top_query.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmar::views {

// One query of the Top queries tab, made by a read and never changed: its
// figures as totals or per run, and the sentences the selected query's
// panel (and the assistant) reads. Ages are measured against the time the
// read started.
class QueryRowViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString hash READ Hash CONSTANT FINAL)
    Q_PROPERTY(QString database READ Database CONSTANT FINAL)
    Q_PROPERTY(QString fullText READ FullText CONSTANT FINAL)
    Q_PROPERTY(QString text READ Text CONSTANT FINAL)
    Q_PROPERTY(QString heading READ Heading CONSTANT FINAL)
    Q_PROPERTY(QString runs READ Runs CONSTANT FINAL)
    Q_PROPERTY(QString cpu READ Cpu CONSTANT FINAL)
    Q_PROPERTY(QString time READ Time CONSTANT FINAL)
    Q_PROPERTY(QString reads READ Reads CONSTANT FINAL)
    Q_PROPERTY(QString writes READ Writes CONSTANT FINAL)
    Q_PROPERTY(QString lastRun READ LastRun CONSTANT FINAL)
    Q_PROPERTY(QString totals READ Totals CONSTANT FINAL)
    Q_PROPERTY(QString eachRun READ EachRun CONSTANT FINAL)
    Q_PROPERTY(QString waits READ WaitsText CONSTANT FINAL)
    Q_PROPERTY(bool hasWaits READ HasWaits CONSTANT FINAL)
    Q_PROPERTY(QString textNote READ TextNoteText CONSTANT FINAL)
    Q_PROPERTY(bool hasTextNote READ HasTextNote CONSTANT FINAL)

public:
    QueryRowViewModel(queries::TopQuery query, bool fromStore, bool perRun, DateTime readUtc, QObject* parent = nullptr);

    const queries::TopQuery& Query() const { return query_; }
    bool FromStore() const { return fromStore_; }
    bool PerRun() const { return perRun_; }
    DateTime ReadUtc() const { return readUtc_; }

    const QString& Hash() const { return query_.QueryHash; }
    // Empty when the query names no database.
    const QString& Database() const { return query_.Database; }
    const QString& FullText() const { return query_.Text; }
    // One line of at most 400 characters and the ellipsis.
    QString Text() const;
    QString Heading() const;
    QString Runs() const;
    QString Cpu() const;
    QString Time() const;
    QString Reads() const;
    QString Writes() const;
    // "5 minutes ago", or empty without a last run.
    QString LastRun() const;
    // "In all: ran 1,234 times, 5.6 s of CPU, 12.0 s in all, ..."
    QString Totals() const;
    // "Each run: 5 ms of CPU, 10 ms in all, 810 reads and 0 writes."
    QString EachRun() const;
    // "Waited on: ..." with the first four waits; none without waits.
    std::optional<QString> Waits() const;
    QString WaitsText() const { return Waits().value_or(QString()); }
    bool HasWaits() const { return Waits().has_value(); }
    // Why the text may not be whole; none when it is.
    std::optional<QString> TextNote() const;
    QString TextNoteText() const { return TextNote().value_or(QString()); }
    bool HasTextNote() const { return TextNote().has_value(); }

    // A per-run average: "4.6" below 10, else "12" (the current culture).
    static QString CountText(double value);

private:
    queries::TopQuery query_;
    bool fromStore_;
    bool perRun_;
    DateTime readUtc_;
};

} // namespace quillmar::views
