#pragma once

#include "base/datetime.h"
#include "base/errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <concepts>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

// JSON documents as the program reads and writes them: objects keep their
// member order, every parsed value knows the line it started on, and every
// problem is a JsonError that names its line and JSON path ("$.servers[2].name").
namespace quillmar::json {

enum class Kind { Null, Bool, Integer, Float, String, Array, Object };

struct Member;

// One JSON value. A number without fraction or exponent that fits 64 bits is
// an Integer; every other number is a Float. A parsed number keeps its text.
class Value {
public:
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;

    // Defined below, once Member is complete.
    Value(); // null
    Value(std::nullptr_t);
    Value(bool value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T value);
    Value(double value);
    Value(QString value);
    Value(QStringView value);
    Value(const char16_t* value);
    Value(const char* utf8);
    Value(Array items);
    Value(Object members);
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();
    static Value MakeArray();
    static Value MakeObject();

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool IsNull() const { return kind() == Kind::Null; }
    bool IsBool() const { return kind() == Kind::Bool; }
    bool IsInteger() const { return kind() == Kind::Integer; }
    bool IsNumber() const { return kind() == Kind::Integer || kind() == Kind::Float; }
    bool IsString() const { return kind() == Kind::String; }
    bool IsArray() const { return kind() == Kind::Array; }
    bool IsObject() const { return kind() == Kind::Object; }

    // Unchecked access: the caller has looked at kind() (std::bad_variant_access otherwise).
    bool Bool() const { return std::get<bool>(data_); }
    qint64 Int() const { return std::get<qint64>(data_); }
    double Number() const { return IsInteger() ? static_cast<double>(Int()) : std::get<double>(data_); }
    const QString& String() const { return std::get<QString>(data_); }
    const Array& Items() const { return std::get<Array>(data_); }
    Array& Items() { return std::get<Array>(data_); }
    const Object& Members() const { return std::get<Object>(data_); }
    Object& Members() { return std::get<Object>(data_); }

    // The number's text as the document wrote it (empty for values made in code).
    const QString& NumberText() const { return numberText_; }
    // The 1-based line where the value started (0 for values made in code).
    int Line() const { return line_; }

    // Object building: Add appends (keeping order), Set replaces the last
    // member of that name or appends. Array building: Append.
    Value& Add(QString name, Value value);
    Value& Set(QString name, Value value);
    Value& Append(Value value);

    // The last member of that name (as readers of duplicate members take the
    // last); null when absent or when this is not an object.
    const Value* Find(QStringView name, bool ignoreCase = false) const;

    // Same kind and content, members in the same order; lines and number texts do not count.
    bool operator==(const Value& other) const;

private:
    friend class Builder;
    std::variant<std::monostate, bool, qint64, double, QString, Array, Object> data_;
    QString numberText_;
    int line_ = 0;
};

struct Member {
    QString name;
    Value value;
    bool operator==(const Member&) const = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool value) : data_(value) {}
template <std::integral T>
    requires(!std::same_as<T, bool>)
Value::Value(T value) : data_(static_cast<qint64>(value)) {}
inline Value::Value(double value) : data_(value) {}
inline Value::Value(QString value) : data_(std::move(value)) {}
inline Value::Value(QStringView value) : data_(value.toString()) {}
inline Value::Value(const char16_t* value) : data_(QString::fromUtf16(value)) {}
inline Value::Value(const char* utf8) : data_(QString::fromUtf8(utf8)) {}
inline Value::Value(Array items) : data_(std::move(items)) {}
inline Value::Value(Object members) : data_(std::move(members)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;
inline Value Value::MakeArray() { return Value(Array{}); }
inline Value Value::MakeObject() { return Value(Object{}); }

struct ParseOptions {
    // Lenient also skips // and /* */ comments and accepts a comma after the
    // last member or element; strict refuses both.
    bool lenient = false;
    // Longer texts are refused before any parsing.
    qsizetype maxBytes = 0;
    // Objects and arrays nested deeper are refused.
    int maxDepth = 64;

    static ParseOptions Strict(qsizetype maxBytes) { return {false, maxBytes, 64}; }
    static ParseOptions Lenient(qsizetype maxBytes) { return {true, maxBytes, 64}; }
};

// A syntax problem, with where the reader stopped: the byte offset in the
// text (after a byte-order mark, which is skipped) and within its line.
class SyntaxError : public JsonError {
public:
    SyntaxError(QString message, int line, QString path, qsizetype offset, qsizetype offsetInLine, QString problem);
    qsizetype Offset() const { return offset_; }
    qsizetype OffsetInLine() const { return offsetInLine_; }
    // The problem alone, without line and path.
    const QString& Problem() const { return problem_; }
    QString TypeName() const override { return QStringLiteral("JsonSyntaxError"); }

private:
    qsizetype offset_;
    qsizetype offsetInLine_;
    QString problem_;
};

// Parses exactly one JSON value (UTF-8, white space around it allowed).
// Raises SyntaxError for bad text, JsonError for a text over the size cap.
Value Parse(QByteArrayView text, const ParseOptions& options);

struct WriteOptions {
    // Spaces per level; 0 writes everything on one line without spaces.
    int indent = 0;
    // Line ending of indented output: "\n" or "\r\n".
    QByteArrayView newLine = "\n";
    // Appended after the value (for example the file's last line ending).
    QByteArrayView trailer = {};
};

// Writes UTF-8 JSON: members in their order; only the quotation mark, the
// backslash and control characters escaped; numbers as parsed or, when made
// in code, as the shortest text that reads back. NaN and infinities cannot
// be written (JsonError).
QByteArray Write(const Value& value, const WriteOptions& options = {});

// A value with its JSON path, for reading a document into records: every
// read that finds the wrong kind of value raises a JsonError naming the line
// and path of that value.
class Node {
public:
    explicit Node(const Value& value, QString path = QStringLiteral("$")) : value_(&value), path_(std::move(path)) {}

    const Value& value() const { return *value_; }
    Kind kind() const { return value_->kind(); }
    bool IsNull() const { return value_->IsNull(); }
    const QString& Path() const { return path_; }
    int Line() const { return value_->Line(); }

    // A member by name (the last one of that name); JSON null counts as
    // present. A value that is not an object raises JsonError.
    std::optional<Node> Find(QStringView name, bool ignoreCase = false) const;
    // The same, with JSON null counted as absent.
    std::optional<Node> FindValue(QStringView name, bool ignoreCase = false) const;
    // The members of an object or the elements of an array, with their paths.
    std::vector<std::pair<QString, Node>> Members() const;
    std::vector<Node> Items() const;

    bool AsBool() const;
    int AsInt32() const;    // a number without fraction or exponent within 32 bits
    qint64 AsInt64() const; // the same within 64 bits
    double AsDouble() const;
    QString AsString() const;
    DateTime AsDateTime() const; // an ISO 8601 string (DateTime::ParseIso)
    DateTime AsDate() const;     // exactly "yyyy-MM-dd"

    // Raises JsonError with `problem`, this value's line and path.
    [[noreturn]] void Fail(const QString& problem) const;
    // "The JSON value could not be converted to <type>." at this value.
    [[noreturn]] void FailType(QStringView type) const;

    QString ChildPath(QStringView name) const;
    QString ChildPath(std::size_t index) const;

private:
    const Value* value_;
    QString path_;
};

// Appends a member name to a path: ".name", or "['na me']" for names with
// characters that a dotted path cannot hold.
QString AppendName(const QString& path, QStringView name);
// A JsonError whose message ends with " Path: <path> | Line: <line>."
// (the line part only when known).
JsonError MakeError(const QString& problem, std::optional<int> line, const QString& path);

} // namespace quillmar::json
