#pragma once

#include "desktop/dialog_host.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <stop_token>

namespace quillmar::desktop {

// Asks the user a yes-or-no question before something that cannot be undone.
class IDialogService {
public:
    virtual ~IDialogService() = default;
    // True only when the user pressed "Yes". A stop request closes the
    // question and raises OperationCanceledError.
    virtual QCoro::Task<bool> ConfirmAsync(QString question, QString detail, std::stop_token token) = 0;
};

// Answers every question with no.
class NoDialogs : public IDialogService {
public:
    QCoro::Task<bool> ConfirmAsync(QString question, QString detail, std::stop_token token) override;
};

// The confirm window over the window `owner` gives (by default the host's
// last visible window, else its main window); without any window the answer
// is no and nothing is shown.
class DialogService : public IDialogService {
public:
    using OwnerFunction = std::function<QQuickWindow*()>;
    explicit DialogService(DialogHost& host, OwnerFunction owner = {});
    QCoro::Task<bool> ConfirmAsync(QString question, QString detail, std::stop_token token) override;

private:
    DialogHost& host_;
    OwnerFunction owner_;
};

} // namespace quillmar::desktop
