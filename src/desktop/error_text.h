#pragma once

#include "base/errors.h"

#include <QString>

#include <exception>

namespace quillmar::desktop {

// A request to an Azure service that the service answered with a failure;
// its message holds the service's lines, such as the error code
// "ForbiddenByFirewall" and "Client address: ...".
class AzureRequestFailedError : public Error {
public:
    AzureRequestFailedError(QString message, int status = 0, QString errorCode = {})
        : Error(std::move(message)), status_(status), errorCode_(std::move(errorCode)) {}
    int Status() const { return status_; }
    const QString& ErrorCode() const { return errorCode_; }
    QString TypeName() const override { return QStringLiteral("AzureRequestFailedError"); }

private:
    int status_;
    QString errorCode_;
};

// The one line the user sees for a failure; the failure is also written to
// the diagnostics log (category "Screen") when the log is on.
class ErrorText {
public:
    static QString Short(const std::exception& error);
    static QString Short(const std::exception_ptr& error);
};

} // namespace quillmar::desktop
