#pragma once

#include "base/async.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

namespace quillmar::desktop::test {

// Something a fake holds until the test opens it.
class Latch : public QObject {
    Q_OBJECT
public:
    QCoro::Task<void> Wait(std::stop_token token) {
        QPointer<Latch> self(this);
        if (!open_) co_await async::WaitSignal(this, &Latch::opened, token);
    }
    void Open() {
        open_ = true;
        emit opened();
    }
signals:
    void opened();

private:
    bool open_ = false;
};

} // namespace quillmar::desktop::test
