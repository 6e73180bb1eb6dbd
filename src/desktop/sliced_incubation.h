#pragma once

#include <QObject>
#include <QQmlIncubationController>
#include <QTimer>

#include <chrono>

namespace quillmar::desktop {

// Makes what QML makes asynchronously (a Loader's asynchronous item, a
// view's delegates ahead of a scroll) a slice of time at once, one slice a
// turn of the event loop, so that a window's frames, timers and input come
// between: many items wanted at once never hold the window up. Set on an
// engine with QQmlEngine::setIncubationController; it must outlive the
// engine's use of it. Without a controller an engine makes everything at
// once, as the views' tests want.
class SlicedIncubation : public QObject, public QQmlIncubationController {
public:
    explicit SlicedIncubation(std::chrono::milliseconds slice = std::chrono::milliseconds(4),
                              QObject* parent = nullptr);

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    std::chrono::milliseconds slice_;
    QTimer turn_;
};

} // namespace quillmar::desktop
