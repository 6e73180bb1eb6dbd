#include "base/errors.h"

namespace quillmar {

Error::Error(QString message, std::exception_ptr inner)
    : message_(std::move(message)), utf8_(message_.toUtf8()), inner_(std::move(inner)) {}

ArgumentError::ArgumentError(QString message, QString parameter, std::exception_ptr inner)
    : Error(std::move(message), std::move(inner)), parameter_(std::move(parameter)) {}

QString ArgumentError::MissingText(const QString& parameter) {
    return QStringLiteral("Value cannot be null. (Parameter '%1')").arg(parameter);
}

QString ArgumentError::BlankText(const QString& parameter) {
    return QStringLiteral("The value cannot be an empty string or composed entirely of whitespace. (Parameter '%1')")
        .arg(parameter);
}

ArgumentMissingError::ArgumentMissingError(const QString& parameter)
    : ArgumentError(MissingText(parameter), parameter) {}

OperationCanceledError::OperationCanceledError(QString message) : Error(std::move(message)) {}
TimeoutError::TimeoutError(QString message) : Error(std::move(message)) {}
OverflowError::OverflowError(QString message) : Error(std::move(message)) {}

JsonError::JsonError(QString message, std::optional<int> line, QString path)
    : Error(std::move(message)), line_(line), path_(std::move(path)) {}

void RequireText(const QString& value, const QString& parameter) {
    if (value.isNull()) throw ArgumentMissingError(parameter);
    if (value.trimmed().isEmpty()) throw ArgumentError(ArgumentError::BlankText(parameter), parameter);
}

void RequireText(const std::optional<QString>& value, const QString& parameter) {
    if (!value) throw ArgumentMissingError(parameter);
    RequireText(value->isNull() ? QStringLiteral("") : *value, parameter);
}

QString MessageOf(const std::exception& e) {
    if (auto* ours = dynamic_cast<const Error*>(&e)) return ours->Message();
    return QString::fromUtf8(e.what());
}

QString MessageOf(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return MessageOf(ex);
    } catch (...) {
        return QStringLiteral("Unknown failure.");
    }
}

} // namespace quillmar
