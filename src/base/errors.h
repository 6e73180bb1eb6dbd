#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace quillmar {

// Base of every failure the program raises on purpose. Each carries the exact
// text the user sees and, optionally, the failure that caused it.
class Error : public std::exception {
public:
    explicit Error(QString message, std::exception_ptr inner = nullptr);

    const QString& Message() const noexcept { return message_; }
    const std::exception_ptr& Inner() const noexcept { return inner_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // The kind's name, as diagnostics and crash reports name it.
    virtual QString TypeName() const { return QStringLiteral("Error"); }

private:
    QString message_;
    QByteArray utf8_;
    std::exception_ptr inner_;
};

// A required argument is absent. `Parameter` names it as the caller's
// expression reads, for example "Target.Server".
class ArgumentError : public Error {
public:
    ArgumentError(QString message, QString parameter = {}, std::exception_ptr inner = nullptr);
    const QString& Parameter() const noexcept { return parameter_; }
    QString TypeName() const override { return QStringLiteral("ArgumentError"); }

    // "Value cannot be null. (Parameter 'X')"
    static QString MissingText(const QString& parameter);
    // "The value cannot be an empty string or composed entirely of whitespace. (Parameter 'X')"
    static QString BlankText(const QString& parameter);

private:
    QString parameter_;
};

class ArgumentMissingError : public ArgumentError {
public:
    explicit ArgumentMissingError(const QString& parameter);
    QString TypeName() const override { return QStringLiteral("ArgumentMissingError"); }
};

class ArgumentOutOfRangeError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
    QString TypeName() const override { return QStringLiteral("ArgumentOutOfRangeError"); }
};

class InvalidOperationError : public Error {
public:
    using Error::Error;
    QString TypeName() const override { return QStringLiteral("InvalidOperationError"); }
};

class OperationCanceledError : public Error {
public:
    explicit OperationCanceledError(QString message = QStringLiteral("The operation was canceled."));
    QString TypeName() const override { return QStringLiteral("OperationCanceledError"); }
};

class TimeoutError : public Error {
public:
    explicit TimeoutError(QString message = QStringLiteral("The operation has timed out."));
    QString TypeName() const override { return QStringLiteral("TimeoutError"); }
};

class OverflowError : public Error {
public:
    explicit OverflowError(QString message = QStringLiteral("Arithmetic operation resulted in an overflow."));
    QString TypeName() const override { return QStringLiteral("OverflowError"); }
};

class FormatError : public Error {
public:
    using Error::Error;
    QString TypeName() const override { return QStringLiteral("FormatError"); }
};

class IoError : public Error {
public:
    using Error::Error;
    QString TypeName() const override { return QStringLiteral("IoError"); }
};

class FileNotFoundError : public IoError {
public:
    using IoError::IoError;
    QString TypeName() const override { return QStringLiteral("FileNotFoundError"); }
};

class AccessDeniedError : public Error {
public:
    using Error::Error;
    QString TypeName() const override { return QStringLiteral("AccessDeniedError"); }
};

// A JSON document that cannot be read: the problem, its 1-based line (when
// known) and the JSON path of the value, e.g. "$.servers[2].name".
class JsonError : public Error {
public:
    JsonError(QString message, std::optional<int> line = std::nullopt, QString path = {});
    const std::optional<int>& Line() const noexcept { return line_; }
    const QString& Path() const noexcept { return path_; }
    QString TypeName() const override { return QStringLiteral("JsonError"); }

private:
    std::optional<int> line_;
    QString path_;
};

// Raises the missing-argument error when `value` is null, the invalid-argument
// error when it is empty or white space; `parameter` names it.
void RequireText(const QString& value, const QString& parameter);
void RequireText(const std::optional<QString>& value, const QString& parameter);

// The message of any exception: ours give their message, others their what().
QString MessageOf(const std::exception& e);
QString MessageOf(const std::exception_ptr& e);

} // namespace quillmar
