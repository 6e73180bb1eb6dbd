#include "base/json.h"

#include "base/format.h"

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>

namespace quillmar::json {

// ---------------------------------------------------------------- Value

Value& Value::Add(QString name, Value value) {
    Members().push_back(Member{std::move(name), std::move(value)});
    return *this;
}

Value& Value::Set(QString name, Value value) {
    auto& members = Members();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->name == name) {
            it->value = std::move(value);
            return *this;
        }
    }
    return Add(std::move(name), std::move(value));
}

Value& Value::Append(Value value) {
    Items().push_back(std::move(value));
    return *this;
}

const Value* Value::Find(QStringView name, bool ignoreCase) const {
    if (!IsObject()) return nullptr;
    const auto& members = Members();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (ignoreCase ? format::EqualsIgnoreCase(it->name, name) : QStringView(it->name) == name) return &it->value;
    }
    return nullptr;
}

bool Value::operator==(const Value& other) const { return data_ == other.data_; }

// ---------------------------------------------------------------- errors and paths

QString AppendName(const QString& path, QStringView name) {
    static constexpr char16_t kSpecial[] = u".' /\"[]()\t\n\r\f\b\\\u0085\u2028\u2029";
    const bool plain = std::none_of(name.begin(), name.end(), [](QChar c) {
        return QStringView(kSpecial).contains(c);
    });
    if (plain) return path + u'.' + name.toString();
    QString escaped = name.toString();
    escaped.replace(u'\'', QStringLiteral("\\'"));
    return path + QStringLiteral("['") + escaped + QStringLiteral("']");
}

JsonError MakeError(const QString& problem, std::optional<int> line, const QString& path) {
    QString message = problem;
    if (!path.isEmpty() || line) {
        message += QStringLiteral(" Path: ") + (path.isEmpty() ? QStringLiteral("$") : path);
        if (line && *line > 0) message += QStringLiteral(" | Line: ") + QString::number(*line);
        message += u'.';
    }
    return JsonError(message, line, path);
}

SyntaxError::SyntaxError(QString message, int line, QString path, qsizetype offset, qsizetype offsetInLine,
                         QString problem)
    : JsonError(std::move(message), line, std::move(path)),
      offset_(offset),
      offsetInLine_(offsetInLine),
      problem_(std::move(problem)) {}

// ---------------------------------------------------------------- reading

namespace {

// A byte range that reads as '\0' past its end, as RapidJSON expects.
struct RangeStream {
    using Ch = char;
    const char* begin;
    const char* cur;
    const char* end;

    Ch Peek() const { return cur == end ? '\0' : *cur; }
    Ch Take() { return cur == end ? '\0' : *cur++; }
    size_t Tell() const { return static_cast<size_t>(cur - begin); }
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }
};

// A string's UTF-8 bytes as text. QString::fromUtf8 drops a byte-order mark
// at the start of what it decodes; inside a document that mark is one of the
// string's characters, so it is kept. Only the document's own leading mark
// (skipped by Parse) is no content.
QString StringOf(const char* text, rapidjson::SizeType length) {
    const QByteArrayView bytes(text, static_cast<qsizetype>(length));
    if (!bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace

// Builds the value tree from RapidJSON's events, noting the line where each
// value started and the path of the value being read.
class Builder {
public:
    Builder(const RangeStream& stream, int maxDepth) : stream_(stream), maxDepth_(maxDepth) {}

    bool Null() { return Finish(Located(Value())); }
    bool Bool(bool b) { return Finish(Located(Value(b))); }
    bool Int(int) { return false; } // numbers arrive as text (RawNumber)
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }

    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        Value v = Located(Value());
        const char* end = text + length;
        const bool integral = std::none_of(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; });
        qint64 integer = 0;
        if (integral && std::from_chars(text, end, integer).ec == std::errc()) {
            v.data_ = integer;
        } else {
            double number = 0;
            const auto result = std::from_chars(text, end, number);
            if (result.ec == std::errc::result_out_of_range) {
                const std::string_view digits(text, length);
                const bool tiny = digits.find("e-") != std::string_view::npos ||
                                  digits.find("E-") != std::string_view::npos;
                if (!tiny) {
                    problem_ = QStringLiteral("The number is too large.");
                    return false;
                }
                number = text[0] == '-' ? -0.0 : 0.0;
            } else if (result.ec != std::errc()) {
                problem_ = QStringLiteral("Invalid value.");
                return false;
            }
            v.data_ = number;
        }
        v.numberText_ = QString::fromLatin1(text, length);
        return Finish(std::move(v));
    }

    bool String(const char* text, rapidjson::SizeType length, bool) {
        return Finish(Located(Value(StringOf(text, length))));
    }

    bool StartObject() { return Start(Value::MakeObject()); }
    bool StartArray() { return Start(Value::MakeArray()); }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        frames_.back().key = StringOf(text, length);
        frames_.back().hasKey = true;
        return true;
    }

    bool EndObject(rapidjson::SizeType) { return End(); }
    bool EndArray(rapidjson::SizeType) { return End(); }

    // The path of the value being read (or of the container when between values).
    QString Path() const {
        QString path = QStringLiteral("$");
        for (const auto& frame : frames_) {
            if (frame.value.IsObject()) {
                if (frame.hasKey) path = AppendName(path, frame.key);
            } else {
                path += u'[' + QString::number(frame.value.Items().size()) + u']';
            }
        }
        return path;
    }

    const QString& Problem() const { return problem_; }
    Value TakeRoot() { return std::move(root_); }

private:
    struct Frame {
        Value value;
        QString key;
        bool hasKey = false;
    };

    int CurrentLine() {
        const char* at = stream_.begin + stream_.Tell();
        line_ += static_cast<int>(std::count(stream_.begin + counted_, at, '\n'));
        counted_ = static_cast<size_t>(at - stream_.begin);
        return line_;
    }

    Value Located(Value v) {
        v.line_ = CurrentLine();
        return v;
    }

    bool Start(Value container) {
        if (static_cast<int>(frames_.size()) >= maxDepth_) {
            problem_ = QStringLiteral("The maximum depth of %1 nested objects and arrays has been exceeded.").arg(maxDepth_);
            return false;
        }
        frames_.push_back(Frame{Located(std::move(container)), {}, false});
        return true;
    }

    bool End() {
        Value done = std::move(frames_.back().value);
        frames_.pop_back();
        return Finish(std::move(done));
    }

    bool Finish(Value v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Frame& parent = frames_.back();
        if (parent.value.IsObject()) {
            parent.value.Members().push_back(Member{std::move(parent.key), std::move(v)});
            parent.key.clear();
            parent.hasKey = false;
        } else {
            parent.value.Items().push_back(std::move(v));
        }
        return true;
    }

    const RangeStream& stream_;
    int maxDepth_;
    std::vector<Frame> frames_;
    Value root_;
    QString problem_;
    int line_ = 1;
    size_t counted_ = 0;
};

namespace {

template <unsigned Flags>
bool RunParse(RangeStream& stream, Builder& builder, rapidjson::ParseResult& result) {
    rapidjson::Reader reader;
    result = reader.Parse<Flags>(stream, builder);
    return !result.IsError();
}

} // namespace

Value Parse(QByteArrayView text, const ParseOptions& options) {
    if (options.maxBytes <= 0 || options.maxDepth <= 0 || options.maxDepth > 1000) {
        throw ArgumentOutOfRangeError(QStringLiteral("The size cap and the depth must be positive. (Parameter 'options')"),
                                      QStringLiteral("options"));
    }
    if (text.size() > options.maxBytes) {
        throw JsonError(QStringLiteral("The document is larger than the %1 bytes allowed.").arg(options.maxBytes));
    }
    if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);

    RangeStream stream{text.data(), text.data(), text.data() + text.size()};
    Builder builder(stream, options.maxDepth);
    rapidjson::ParseResult result;
    constexpr unsigned kStrict = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
    constexpr unsigned kLenient = kStrict | rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;
    bool ok = options.lenient ? RunParse<kLenient>(stream, builder, result) : RunParse<kStrict>(stream, builder, result);
    QString problem;
    size_t offset = result.Offset();
    if (ok && stream.Tell() != static_cast<size_t>(text.size())) {
        // A NUL byte reads as the end of the text; anything after it is extra.
        ok = false;
        offset = stream.Tell();
        problem = QString::fromLatin1(rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular));
    } else if (!ok) {
        problem = !builder.Problem().isEmpty() ? builder.Problem()
                                               : QString::fromLatin1(rapidjson::GetParseError_En(result.Code()));
    }
    if (!ok) {
        offset = std::min(offset, static_cast<size_t>(text.size()));
        const char* at = text.data() + offset;
        const int line = 1 + static_cast<int>(std::count(text.data(), at, '\n'));
        const char* lineStart = text.data();
        for (const char* p = at; p > text.data(); --p) {
            if (p[-1] == '\n') {
                lineStart = p;
                break;
            }
        }
        const QString path = builder.Path();
        const JsonError shaped = MakeError(problem, line, path);
        throw SyntaxError(shaped.Message(), line, path, static_cast<qsizetype>(offset), at - lineStart, problem);
    }
    return builder.TakeRoot();
}

// ---------------------------------------------------------------- writing

namespace {

template <typename W>
void Emit(W& writer, const Value& v) {
    switch (v.kind()) {
    case Kind::Null:
        writer.Null();
        break;
    case Kind::Bool:
        writer.Bool(v.Bool());
        break;
    case Kind::Integer:
        writer.Int64(v.Int());
        break;
    case Kind::Float: {
        if (!v.NumberText().isEmpty()) {
            const QByteArray text = v.NumberText().toLatin1();
            writer.RawValue(text.constData(), static_cast<size_t>(text.size()), rapidjson::kNumberType);
            break;
        }
        const double number = v.Number();
        if (!std::isfinite(number)) {
            throw JsonError(QStringLiteral("%1 cannot be written as a JSON number.").arg(format::ToText(number)));
        }
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
        writer.RawValue(buffer, static_cast<size_t>(end - buffer), rapidjson::kNumberType);
        break;
    }
    case Kind::String: {
        const QByteArray text = v.String().toUtf8();
        writer.String(text.constData(), static_cast<rapidjson::SizeType>(text.size()));
        break;
    }
    case Kind::Array:
        writer.StartArray();
        for (const auto& item : v.Items()) Emit(writer, item);
        writer.EndArray();
        break;
    case Kind::Object:
        writer.StartObject();
        for (const auto& member : v.Members()) {
            const QByteArray name = member.name.toUtf8();
            writer.Key(name.constData(), static_cast<rapidjson::SizeType>(name.size()));
            Emit(writer, member.value);
        }
        writer.EndObject();
        break;
    }
}

} // namespace

QByteArray Write(const Value& value, const WriteOptions& options) {
    rapidjson::StringBuffer buffer;
    if (options.indent > 0) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', static_cast<unsigned>(options.indent));
        Emit(writer, value);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        Emit(writer, value);
    }
    QByteArray out(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
    // Strings escape their line breaks, so every raw '\n' is a line of the layout.
    if (options.indent > 0 && options.newLine != QByteArrayView("\n")) out.replace("\n", options.newLine.toByteArray());
    out.append(options.trailer);
    return out;
}

// ---------------------------------------------------------------- Node

QString Node::ChildPath(QStringView name) const { return AppendName(path_, name); }
QString Node::ChildPath(std::size_t index) const { return path_ + u'[' + QString::number(index) + u']'; }

void Node::Fail(const QString& problem) const {
    throw MakeError(problem, Line() > 0 ? std::optional<int>(Line()) : std::nullopt, path_);
}

void Node::FailType(QStringView type) const {
    Fail(QStringLiteral("The JSON value could not be converted to %1.").arg(type));
}

std::optional<Node> Node::Find(QStringView name, bool ignoreCase) const {
    if (!value_->IsObject()) FailType(u"an object");
    const auto& members = value_->Members();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (ignoreCase ? format::EqualsIgnoreCase(it->name, name) : QStringView(it->name) == name) {
            return Node(it->value, ChildPath(it->name));
        }
    }
    return std::nullopt;
}

std::optional<Node> Node::FindValue(QStringView name, bool ignoreCase) const {
    auto found = Find(name, ignoreCase);
    if (found && found->IsNull()) return std::nullopt;
    return found;
}

std::vector<std::pair<QString, Node>> Node::Members() const {
    if (!value_->IsObject()) FailType(u"an object");
    std::vector<std::pair<QString, Node>> out;
    out.reserve(value_->Members().size());
    for (const auto& member : value_->Members()) out.emplace_back(member.name, Node(member.value, ChildPath(member.name)));
    return out;
}

std::vector<Node> Node::Items() const {
    if (!value_->IsArray()) FailType(u"an array");
    std::vector<Node> out;
    out.reserve(value_->Items().size());
    for (std::size_t i = 0; i < value_->Items().size(); ++i) out.emplace_back(value_->Items()[i], ChildPath(i));
    return out;
}

bool Node::AsBool() const {
    if (!value_->IsBool()) FailType(u"Boolean");
    return value_->Bool();
}

int Node::AsInt32() const {
    if (!value_->IsInteger() || value_->Int() < INT_MIN || value_->Int() > INT_MAX) FailType(u"Int32");
    return static_cast<int>(value_->Int());
}

qint64 Node::AsInt64() const {
    if (!value_->IsInteger()) FailType(u"Int64");
    return value_->Int();
}

double Node::AsDouble() const {
    if (!value_->IsNumber()) FailType(u"Double");
    return value_->Number();
}

QString Node::AsString() const {
    if (!value_->IsString()) FailType(u"String");
    return value_->String();
}

DateTime Node::AsDateTime() const {
    if (value_->IsString()) {
        if (auto parsed = DateTime::ParseIso(value_->String())) return *parsed;
    }
    FailType(u"DateTime");
}

DateTime Node::AsDate() const {
    if (value_->IsString()) {
        if (auto parsed = DateTime::ParseDate(value_->String())) return *parsed;
    }
    FailType(u"DateOnly");
}

} // namespace quillmar::json
