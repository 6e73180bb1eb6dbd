#include "assistant/assistant_records.h"

namespace quillmar::assistant {

namespace {

// "TypeName { A = x, B = y }": texts as they are, absent values as nothing,
// lists by their type name.
class Members {
public:
    explicit Members(QStringView type) : text_(type.toString() + QStringLiteral(" {")) {}

    Members& Add(QStringView name, const QString& value) {
        text_ += (first_ ? QStringLiteral(" ") : QStringLiteral(", ")) + name.toString() + QStringLiteral(" = ") + value;
        first_ = false;
        return *this;
    }
    Members& Add(QStringView name, const std::optional<QString>& value) { return Add(name, value.value_or(QString())); }
    Members& Add(QStringView name, bool value) { return Add(name, value ? QStringLiteral("True") : QStringLiteral("False")); }
    Members& Add(QStringView name, int value) { return Add(name, QString::number(value)); }
    template <typename T>
    Members& AddList(QStringView name, const std::optional<SharedList<T>>& value, QStringView element) {
        return Add(name, value ? QStringLiteral("SharedList<") + element.toString() + u'>' : QString());
    }
    QString Done() const { return text_ + QStringLiteral(" }"); }

private:
    QString text_;
    bool first_ = true;
};

} // namespace

QString NameOf(AssistantRole role) {
    switch (role) {
    case AssistantRole::User: return QStringLiteral("User");
    case AssistantRole::Assistant: return QStringLiteral("Assistant");
    case AssistantRole::Call: return QStringLiteral("Call");
    case AssistantRole::Result: return QStringLiteral("Result");
    }
    return QString::number(static_cast<int>(role));
}

bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }
bool IsBlank(const std::optional<QString>& text) { return !text || IsBlank(*text); }

bool AssistantReply::WasCut() const {
    return StopReason && (*StopReason == QLatin1String("max_tokens") || *StopReason == QLatin1String("length"));
}

QString AssistantImage::ToString() const {
    return Members(u"AssistantImage").Add(u"MediaType", MediaType).Add(u"Data", Data).Done();
}

QString AssistantMessage::ToString() const {
    return Members(u"AssistantMessage")
        .Add(u"Role", NameOf(Role))
        .Add(u"Text", Text)
        .Add(u"CallId", CallId)
        .Add(u"Action", Action)
        .Add(u"Arguments", Arguments)
        .AddList(u"Images", Images, u"AssistantImage")
        .Done();
}

QString AssistantAction::ToString() const {
    return Members(u"AssistantAction")
        .Add(u"Name", Name)
        .Add(u"Description", Description)
        .Add(u"Parameters", Parameters)
        .Add(u"Changes", Changes)
        .Done();
}

QString AssistantCall::ToString() const {
    return Members(u"AssistantCall").Add(u"Id", Id).Add(u"Name", Name).Add(u"Arguments", Arguments).Done();
}

QString AssistantContext::ToString() const {
    return Members(u"AssistantContext")
        .Add(u"Tool", Tool)
        .Add(u"Platform", Platform)
        .Add(u"Dialect", Dialect)
        .Add(u"SignedInAs", SignedInAs)
        .Add(u"Server", Server)
        .Add(u"Database", Database)
        .Add(u"Target", Target)
        .Add(u"Selection", Selection)
        .Add(u"Objects", Objects)
        .Add(u"Differences", Differences)
        .Add(u"Statistics", Statistics)
        .Add(u"Rules", Rules)
        .Add(u"Output", Output)
        .Done();
}

QString AssistantRequest::ToString() const {
    return Members(u"AssistantRequest")
        .Add(u"Context", Context.ToString())
        .Add(u"History", QStringLiteral("SharedList<AssistantMessage>"))
        .Add(u"Task", Task)
        .AddList(u"Actions", Actions, u"AssistantAction")
        .AddList(u"Images", Images, u"AssistantImage")
        .Done();
}

QString AssistantReply::ToString() const {
    return Members(u"AssistantReply")
        .Add(u"Text", Text)
        .Add(u"Model", Model)
        .Add(u"InputTokens", InputTokens)
        .Add(u"OutputTokens", OutputTokens)
        .Add(u"StopReason", StopReason)
        .Add(u"Refused", Refused)
        .AddList(u"Calls", Calls, u"AssistantCall")
        .Done();
}

QString AssistantModel::ToString() const {
    return Members(u"AssistantModel")
        .Add(u"Id", Id)
        .Add(u"Name", Name)
        .Add(u"Released", Released ? Released->ToString(u"MM/dd/yyyy HH:mm:ss zzz") : QString())
        .Done();
}

} // namespace quillmar::assistant
