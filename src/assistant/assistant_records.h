#pragma once

#include "base/datetime.h"
#include "base/errors.h"
#include "base/shared_list.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// The values the assistant passes around: conversation items, the actions
// offered to the model and the calls it makes, what the user is looking at,
// the request and the reply. Immutable values compared member by member; a
// list member compares by identity.
namespace quillmar::assistant {

enum class AssistantProvider { Anthropic = 0, OpenAI = 1 };

// The role of a conversation item. User and Assistant carry text; Call and
// Result are one action the model called and what came of it.
enum class AssistantRole { User = 0, Assistant = 1, Call = 2, Result = 3 };

QString NameOf(AssistantRole role);

// A picture attached to a question: its media type and its bytes in base64.
struct AssistantImage {
    QString MediaType;
    QString Data;

    bool operator==(const AssistantImage&) const = default;
    QString ToString() const;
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
    QString ToString() const;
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
    QString ToString() const;
};

using ActionList = SharedList<AssistantAction>;

// An action call the model asked for; `Arguments` is JSON text as received.
struct AssistantCall {
    QString Id;
    QString Name;
    QString Arguments;

    bool operator==(const AssistantCall&) const = default;
    QString ToString() const;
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
    QString ToString() const;
};

struct AssistantRequest {
    AssistantContext Context;
    MessageList History;
    QString Task;                         // may be blank when only results are carried on
    std::optional<ActionList> Actions;    // none: no tools
    std::optional<ImageList> Images;

    bool operator==(const AssistantRequest&) const = default;
    QString ToString() const;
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
    QString ToString() const;
};

struct AssistantModel {
    QString Id;
    QString Name;
    std::optional<DateTimeOffset> Released;

    bool operator==(const AssistantModel& other) const {
        // The instant and the offset both count.
        return Id == other.Id && Name == other.Name && Released.has_value() == other.Released.has_value() &&
               (!Released || (*Released == *other.Released && Released->OffsetMinutes() == other.Released->OffsetMinutes()));
    }
    QString ToString() const;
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
