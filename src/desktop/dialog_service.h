#pragma once

#include "desktop/dialog_host.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace quillmar::desktop {

// Asks the user a yes-or-no question before something that cannot be undone.
class IDialogService {
public:
    virtual ~IDialogService() = default;
    // True only when the user pressed "Yes".
    virtual QCoro::Task<bool> ConfirmAsync(QString question, QString detail) = 0;
};

// Answers every question with no.
class NoDialogs : public IDialogService {
public:
    QCoro::Task<bool> ConfirmAsync(QString question, QString detail) override;
};

// The confirm window over the owner the host finds; without any window the
// answer is no and nothing is shown.
class DialogService : public IDialogService {
public:
    explicit DialogService(DialogHost& host) : host_(host) {}
    QCoro::Task<bool> ConfirmAsync(QString question, QString detail) override;

private:
    DialogHost& host_;
};

} // namespace quillmar::desktop
