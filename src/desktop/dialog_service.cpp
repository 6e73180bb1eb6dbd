#include "desktop/dialog_service.h"

#include <QPointer>

namespace quillmar::desktop {

QCoro::Task<bool> NoDialogs::ConfirmAsync(QString, QString) {
    co_return false;
}

QCoro::Task<bool> DialogService::ConfirmAsync(QString question, QString detail) {
    QQuickWindow* owner = host_.Owner();
    if (owner == nullptr) co_return false;
    QVariantMap properties;
    properties.insert(QStringLiteral("question"), question);
    properties.insert(QStringLiteral("detail"), detail);
    const QVariant answer = co_await host_.AskAsync(DesktopQml(QStringLiteral("ConfirmWindow")), properties, owner);
    co_return answer.toBool();
}

} // namespace quillmar::desktop
