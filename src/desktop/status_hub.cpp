#include "desktop/status_hub.h"

#include "desktop/styles.h"

#include <QCursor>

namespace quillmar::desktop {

bool IsBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

StatusHub::StatusHub(QQuickWindow* window) : QObject(window), window_(window) {}

StatusHub* StatusHub::Of(QQuickWindow* window) {
    if (window == nullptr) return nullptr;
    if (auto* hub = window->findChild<StatusHub*>(QString(), Qt::FindDirectChildrenOnly)) return hub;
    return new StatusHub(window);
}

std::optional<QString> StatusHub::Doing() const {
    for (auto it = showing_.crbegin(); it != showing_.crend(); ++it)
        if (*it && !IsBlank((*it)->Text())) return (*it)->Text();
    return std::nullopt;
}

void StatusHub::Start(BusyNoteLink* note) {
    showing_.removeAll(note);
    showing_.append(note);
    emit changed();
}

void StatusHub::Stop(BusyNoteLink* note) {
    if (showing_.removeAll(note) > 0) emit changed();
}

void StatusHub::Say(const QObject* owner, const std::optional<QString>& text) {
    if (text && !IsBlank(*text)) {
        message_ = text;
        messageOwner_ = owner;
    } else if (owner != nullptr && messageOwner_ == owner) {
        message_.reset();
        messageOwner_ = nullptr;
    }
    emit changed();
}

void StatusHub::SetHasBar() {
    hasBar_ = true;
}

void StatusHub::Change(int delta) {
    count_ = std::max(0, count_ + delta);
    if (count_ == 0)
        window_->unsetCursor();
    else
        window_->setCursor(QCursor(Qt::BusyCursor));
}

BusyNoteLink::BusyNoteLink(QObject* parent) : QObject(parent) {}

BusyNoteLink::~BusyNoteLink() {
    window_ = nullptr;
    Count();
}

void BusyNoteLink::SetWindow(QQuickWindow* window) {
    if (window_ == window) return;
    window_ = window;
    Count();
    emit windowChanged();
}

void BusyNoteLink::SetShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    Count();
    emit shownChanged();
}

void BusyNoteLink::SetText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    emit textChanged();
    if (hub_) hub_->Raise();
}

void BusyNoteLink::Count() {
    QQuickWindow* target = window_ && shown_ ? window_.data() : nullptr;
    if (target == counted_) return;
    if (counted_ && hub_) {
        hub_->Change(-1);
        disconnect(hub_, nullptr, this, nullptr);
        hub_->Stop(this);
    }
    counted_ = target;
    hub_ = nullptr;
    if (target == nullptr) return;
    hub_ = StatusHub::Of(target);
    hub_->Change(+1);
    connect(hub_, &StatusHub::changed, this, &BusyNoteLink::OnHubChanged);
    hub_->Start(this);
}

void BusyNoteLink::OnHubChanged() {
    if (!hub_ || !hub_->HasBar() || collapsed_) return;
    collapsed_ = true;
    emit collapsedChanged();
}

StatusNoteLink::StatusNoteLink(QObject* parent) : QObject(parent) {}

StatusNoteLink::~StatusNoteLink() {
    Detach();
}

void StatusNoteLink::Detach() {
    if (!hub_) return;
    disconnect(hub_, nullptr, this, nullptr);
    auto hub = hub_;
    hub_ = nullptr;
    hub->Say(this, std::nullopt);
}

void StatusNoteLink::SetWindow(QQuickWindow* window) {
    if (window_ == window) return;
    Detach();
    window_ = window;
    if (window != nullptr) {
        hub_ = StatusHub::Of(window);
        connect(hub_, &StatusHub::changed, this, &StatusNoteLink::Place);
        hub_->Say(this, text_);
    }
    Place();
    emit windowChanged();
}

void StatusNoteLink::SetText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    emit textChanged();
    if (hub_) hub_->Say(this, text_);
    Place();
}

void StatusNoteLink::Place() {
    const bool showing = !IsBlank(text_) && (!hub_ || !hub_->HasBar());
    if (showing == showing_) return;
    showing_ = showing;
    emit showingChanged();
}

StatusBarLink::StatusBarLink(QObject* parent) : QObject(parent) {}

void StatusBarLink::SetWindow(QQuickWindow* window) {
    if (window_ == window) return;
    if (hub_) disconnect(hub_, nullptr, this, nullptr);
    hub_ = nullptr;
    window_ = window;
    if (window != nullptr) {
        hub_ = StatusHub::Of(window);
        connect(hub_, &StatusHub::changed, this, &StatusBarLink::OnHubChanged);
        hub_->SetHasBar();
        hub_->Raise();
    }
    emit windowChanged();
}

void StatusBarLink::OnHubChanged() {
    if (!hub_) return;
    const bool any = !hub_->ShowingNotes().isEmpty();
    barVisible_ = any;
    doingText_ = any ? hub_->Doing().value_or(kWorking) : QString();
    messageText_ = hub_->Message().value_or(QString());
    emit updated();
}

} // namespace quillmar::desktop

namespace quillmar::desktop {

namespace {

void StyleIcons(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        if (qobject_cast<PathIcon*>(child) != nullptr) {
            child->setImplicitWidth(14);
            child->setImplicitHeight(14);
            child->setSize(QSizeF(14, 14));
        }
        StyleIcons(child);
    }
}

void StyleButton(QQuickItem* button) {
    const bool icon = button->property("styleClass").toString() == QLatin1String("icon");
    QFont font = button->property("font").value<QFont>();
    font.setPixelSize(12);
    button->setProperty("font", font);
    const qreal across = icon ? 5 : 8;
    const qreal upDown = icon ? 5 : 1;
    button->setProperty("leftPadding", across);
    button->setProperty("rightPadding", across);
    button->setProperty("topPadding", upDown);
    button->setProperty("bottomPadding", upDown);
    if (auto* content = button->property("contentItem").value<QQuickItem*>()) {
        StyleIcons(content);
        if (qobject_cast<PathIcon*>(content) != nullptr) {
            // An icon toggle: the icon at its size, the padding round it.
            content->setImplicitWidth(14);
            content->setImplicitHeight(14);
            button->setImplicitWidth(14 + 2 * across);
        }
        // No minimum height: the style's background would hold it at 32.
        button->setImplicitHeight(content->implicitHeight() + 2 * upDown);
    }
}

} // namespace

void StatusBarLink::styleTools(QQuickItem* tools) {
    if (tools == nullptr) return;
    for (QQuickItem* child : tools->childItems()) {
        if (child->inherits("QQuickAbstractButton")) {
            StyleButton(child);
            continue;
        }
        styleTools(child);
    }
}

} // namespace quillmar::desktop

#include "moc_status_hub.cpp"
