#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include <optional>

namespace quillmar::desktop {

class BusyNoteLink;

// What one top-level window shows of the work under way: the busy notes now
// shown (the most recently started last), the last message a status note
// said, whether a status bar shows them, and how many busy notes count on the
// window (the window has the busy cursor while any does). One hub per
// window, made on first use and gone with the window.
class StatusHub : public QObject {
    Q_OBJECT
public:
    static StatusHub* Of(QQuickWindow* window);

    const QList<QPointer<BusyNoteLink>>& ShowingNotes() const { return showing_; }
    const std::optional<QString>& Message() const { return message_; }
    const QObject* MessageOwner() const { return messageOwner_; }
    bool HasBar() const { return hasBar_; }
    // The text of the last shown note whose text is not blank.
    std::optional<QString> Doing() const;
    // How many busy notes count on the window.
    int Showing() const { return count_; }

    // Moves the note to the end of the shown notes; raises changed.
    void Start(BusyNoteLink* note);
    // Removes the note; raises changed only when it was there.
    void Stop(BusyNoteLink* note);
    // A non-blank text becomes the message of `owner`; a blank one clears the
    // message only when `owner` said it. Raises changed in every case.
    void Say(const QObject* owner, const std::optional<QString>& text);
    void SetHasBar();
    void Raise() { emit changed(); }
    // Changes the count (never below 0) and the window's cursor with it.
    void Change(int delta);

signals:
    void changed();

private:
    explicit StatusHub(QQuickWindow* window);

    QQuickWindow* window_;
    QList<QPointer<BusyNoteLink>> showing_;
    std::optional<QString> message_;
    QPointer<const QObject> messageOwner_;
    bool hasBar_ = false;
    int count_ = 0;
};

bool IsBlank(const QString& text);

// The behaviour of a busy note: counted on its window while it is in one and
// shown; collapsed for good once its window has a status bar.
class BusyNoteLink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ Window WRITE SetWindow NOTIFY windowChanged FINAL)
    Q_PROPERTY(bool shown READ Shown WRITE SetShown NOTIFY shownChanged FINAL)
    Q_PROPERTY(QString text READ Text WRITE SetText NOTIFY textChanged FINAL)
    Q_PROPERTY(bool collapsed READ Collapsed NOTIFY collapsedChanged FINAL)

public:
    explicit BusyNoteLink(QObject* parent = nullptr);
    ~BusyNoteLink() override;

    QQuickWindow* Window() const { return window_; }
    void SetWindow(QQuickWindow* window);
    bool Shown() const { return shown_; }
    void SetShown(bool shown);
    const QString& Text() const { return text_; }
    void SetText(const QString& text);
    bool Collapsed() const { return collapsed_; }
    QQuickWindow* CountedWindow() const { return counted_; }

signals:
    void windowChanged();
    void shownChanged();
    void textChanged();
    void collapsedChanged();

private:
    void Count();
    void OnHubChanged();

    QPointer<QQuickWindow> window_;
    QPointer<QQuickWindow> counted_;
    QPointer<StatusHub> hub_;
    bool shown_ = false;
    QString text_;
    bool collapsed_ = false;
};

// The behaviour of a status note: says its text to its window's hub, and
// shows in place only while the window has no status bar.
class StatusNoteLink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ Window WRITE SetWindow NOTIFY windowChanged FINAL)
    Q_PROPERTY(QString text READ Text WRITE SetText NOTIFY textChanged FINAL)
    Q_PROPERTY(bool showing READ Showing NOTIFY showingChanged FINAL)

public:
    explicit StatusNoteLink(QObject* parent = nullptr);
    ~StatusNoteLink() override;

    QQuickWindow* Window() const { return window_; }
    void SetWindow(QQuickWindow* window);
    const QString& Text() const { return text_; }
    void SetText(const QString& text);
    bool Showing() const { return showing_; }

signals:
    void windowChanged();
    void textChanged();
    void showingChanged();

private:
    void Detach();
    void Place();

    QPointer<QQuickWindow> window_;
    QPointer<StatusHub> hub_;
    QString text_;
    bool showing_ = false;
};

// The behaviour of a status bar: marks its window's hub as having a bar and
// shows what the hub knows.
class StatusBarLink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ Window WRITE SetWindow NOTIFY windowChanged FINAL)
    Q_PROPERTY(bool barVisible READ BarVisible NOTIFY updated FINAL)
    Q_PROPERTY(QString doingText READ DoingText NOTIFY updated FINAL)
    Q_PROPERTY(QString messageText READ MessageText NOTIFY updated FINAL)

public:
    static inline const QString kWorking = QStringLiteral("Working...");

    explicit StatusBarLink(QObject* parent = nullptr);

    QQuickWindow* Window() const { return window_; }
    void SetWindow(QQuickWindow* window);
    bool BarVisible() const { return barVisible_; }
    const QString& DoingText() const { return doingText_; }
    const QString& MessageText() const { return messageText_; }

    // Gives every button and toggle under `tools` the bar's look: font size
    // 12, padding 8 across and 1 up and down (5 all round for a button of
    // class "icon"), as high as its content and padding, and any icon inside
    // 14 by 14.
    Q_INVOKABLE void styleTools(QQuickItem* tools);

signals:
    void windowChanged();
    void updated();

private:
    void OnHubChanged();

    QPointer<QQuickWindow> window_;
    QPointer<StatusHub> hub_;
    bool barVisible_ = false;
    QString doingText_;
    QString messageText_;
};

} // namespace quillmar::desktop
