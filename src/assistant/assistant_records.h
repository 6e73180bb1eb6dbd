#pragma once

#include "base/datetime.h"
#include "base/errors.h"
#include "base/record.h"
#include "base/shared_list.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <tuple>

// The values the assistant passes around: conversation items, the actions
// offered to the model and the calls it makes, what the user is looking at,
// the request and the reply. Immutable values compared member by member; a
// list member compares by identity. Each lists its members once, in its
// member table, which gives its text form.
namespace quillmar::assistant {

enum class AssistantProvider { Anthropic = 0, OpenAI = 1 };

// The role of a conversation item. User and Assistant carry text; Call and
// Result are one action the model called and what came of it.
enum class AssistantRole { User = 0, Assistant = 1, Call = 2, Result = 3 };

inline constexpr std::array<QStringView, 4> kAssistantRoleNames{u"User", u"Assistant", u"Call", u"Result"};
constexpr std::span<const QStringView> EnumNames(AssistantRole) { return kAssistantRoleNames; }

// A picture attached to a question: its media type and its bytes in base64.
struct AssistantImage {
    QString MediaType;
    QString Data;

    bool operator==(const AssistantImage&) const = default;
    static constexpr QStringView TypeName = u"AssistantImage";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"MediaType", &AssistantImage::MediaType),
            Member(u"Data", &AssistantImage::Data)};
    }
    QString ToString() const { return TextOf(*this); }
};

using ImageList = SharedList<AssistantImage>;

struct AssistantMessage {
    AssistantRole Role = AssistantRole::User;
    QString Text;
    std::optional<QString> CallId;
    std::optional<QString> Action;
    std::optional<QString> Arguments; // JSON text
    std::optional<ImageList> Images;

    bool operator==(const AssistantMessage&) const = default;
    static constexpr QStringView TypeName = u"AssistantMessage";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Role", &AssistantMessage::Role),
            Member(u"Text", &AssistantMessage::Text),
            Member(u"CallId", &AssistantMessage::CallId),
            Member(u"Action", &AssistantMessage::Action),
            Member(u"Arguments", &AssistantMessage::Arguments),
            Member(u"Images", &AssistantMessage::Images)};
    }
    QString ToString() const { return TextOf(*this); }
};

using MessageList = SharedList<AssistantMessage>;

// One action offered to the model as a tool. `Parameters` is the JSON schema
// of its arguments object, sent as raw JSON. `Changes`: the user confirms
// the action before it runs.
struct AssistantAction {
    QString Name;
    QString Description;
    QString Parameters;
    bool Changes = false;

    bool operator==(const AssistantAction&) const = default;
    static constexpr QStringView TypeName = u"AssistantAction";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &AssistantAction::Name),
            Member(u"Description", &AssistantAction::Description),
            Member(u"Parameters", &AssistantAction::Parameters),
            Member(u"Changes", &AssistantAction::Changes)};
    }
    QString ToString() const { return TextOf(*this); }
};

using ActionList = SharedList<AssistantAction>;

// An action call the model asked for; `Arguments` is JSON text as received.
struct AssistantCall {
    QString Id;
    QString Name;
    QString Arguments;

    bool operator==(const AssistantCall&) const = default;
    static constexpr QStringView TypeName = u"AssistantCall";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Id", &AssistantCall::Id),
            Member(u"Name", &AssistantCall::Name),
            Member(u"Arguments", &AssistantCall::Arguments)};
    }
    QString ToString() const { return TextOf(*this); }
};

// What the user is looking at. The first eight are short facts, the last
// five list sections that may be long.
struct AssistantContext {
    std::optional<QString> Tool;
    std::optional<QString> Platform;
    std::optional<QString> Dialect;
    std::optional<QString> SignedInAs;
    std::optional<QString> Server;
    std::optional<QString> Database;
    std::optional<QString> Target;
    std::optional<QString> Selection;
    std::optional<QString> Objects;
    std::optional<QString> Differences;
    std::optional<QString> Statistics;
    std::optional<QString> Rules;
    std::optional<QString> Output;

    bool operator==(const AssistantContext&) const = default;
    static constexpr QStringView TypeName = u"AssistantContext";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Tool", &AssistantContext::Tool),
            Member(u"Platform", &AssistantContext::Platform),
            Member(u"Dialect", &AssistantContext::Dialect),
            Member(u"SignedInAs", &AssistantContext::SignedInAs),
            Member(u"Server", &AssistantContext::Server),
            Member(u"Database", &AssistantContext::Database),
            Member(u"Target", &AssistantContext::Target),
            Member(u"Selection", &AssistantContext::Selection),
            Member(u"Objects", &AssistantContext::Objects),
            Member(u"Differences", &AssistantContext::Differences),
            Member(u"Statistics", &AssistantContext::Statistics),
            Member(u"Rules", &AssistantContext::Rules),
            Member(u"Output", &AssistantContext::Output)};
    }
    QString ToString() const { return TextOf(*this); }
};

struct AssistantRequest {
    AssistantContext Context;
    MessageList History;
    QString Task;                         // may be blank when only results are carried on
    std::optional<ActionList> Actions;    // none: no tools
    std::optional<ImageList> Images;

    bool operator==(const AssistantRequest&) const = default;
    static constexpr QStringView TypeName = u"AssistantRequest";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Context", &AssistantRequest::Context),
            Member(u"History", &AssistantRequest::History),
            Member(u"Task", &AssistantRequest::Task),
            Member(u"Actions", &AssistantRequest::Actions),
            Member(u"Images", &AssistantRequest::Images)};
    }
    QString ToString() const { return TextOf(*this); }
};

struct AssistantReply {
    QString Text;
    QString Model;
    int InputTokens = 0;
    int OutputTokens = 0;
    std::optional<QString> StopReason; // the provider's own word
    bool Refused = false;
    std::optional<SharedList<AssistantCall>> Calls;

    // Cut at the answer length limit ("max_tokens" or "length").
    bool WasCut() const;
    // The model asked for at least one action.
    bool NeedsActions() const { return Calls && !Calls->empty(); }

    bool operator==(const AssistantReply&) const = default;
    static constexpr QStringView TypeName = u"AssistantReply";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Text", &AssistantReply::Text),
            Member(u"Model", &AssistantReply::Model),
            Member(u"InputTokens", &AssistantReply::InputTokens),
            Member(u"OutputTokens", &AssistantReply::OutputTokens),
            Member(u"StopReason", &AssistantReply::StopReason),
            Member(u"Refused", &AssistantReply::Refused),
            Member(u"Calls", &AssistantReply::Calls)};
    }
    QString ToString() const { return TextOf(*this); }
};

struct AssistantModel {
    QString Id;
    QString Name;
    std::optional<DateTimeOffset> Released;

    static constexpr QStringView TypeName = u"AssistantModel";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Id", &AssistantModel::Id),
            Member(u"Name", &AssistantModel::Name),
            Member(u"Released", &AssistantModel::Released)};
    }
    // The release's instant and its offset both count. (After Fields(): the
    // member table must be known where equality reads it.)
    bool operator==(const AssistantModel& other) const { return SameMembers(*this, other); }
    QString ToString() const { return TextOf(*this); }
};

using ModelList = SharedList<AssistantModel>;

// Every failure of the assistant that reaches the user: a finished sentence,
// shown unchanged.
class AssistantException : public Error {
public:
    explicit AssistantException(QString message, std::exception_ptr inner = nullptr)
        : Error(std::move(message), std::move(inner)) {}
    QString TypeName() const override { return QStringLiteral("AssistantException"); }
};

// Receives each piece of answer text as soon as it is read; the reading
// waits until the returned task has finished.
using TextCallback = std::function<QCoro::Task<void>(QString)>;

// True for none, the empty text and white space only.
bool IsBlank(const std::optional<QString>& text);
bool IsBlank(const QString& text);

} // namespace quillmar::assistant
