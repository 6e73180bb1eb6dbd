#include "assistant/providers/streamed_reply.h"

#include "base/format.h"

#include <algorithm>

namespace quillmar::assistant {

AssistantReply StreamedReply::Finish(QStringView refusal) const {
    AssistantReply reply;
    reply.Text = text;
    reply.Model = model;
    reply.InputTokens = inputTokens;
    reply.OutputTokens = outputTokens;
    reply.StopReason = stopReason;
    reply.Refused = stopReason && *stopReason == refusal;
    if (!calls.empty()) {
        std::vector<AssistantCall> list;
        list.reserve(calls.size());
        for (const auto& [index, call] : calls) {
            list.push_back({call.id, call.name, call.arguments.isEmpty() ? QStringLiteral("{}") : call.arguments});
        }
        reply.Calls = SharedList<AssistantCall>(std::move(list));
    }
    return reply;
}

std::optional<QString> TextMember(const json::Node& node, QStringView name) {
    const auto member = node.FindValue(name);
    if (!member) return std::nullopt;
    return member->AsString();
}

ModelList SortedModels(std::vector<AssistantModel> models) {
    std::stable_sort(models.begin(), models.end(), [](const AssistantModel& a, const AssistantModel& b) {
        const qint64 ta = a.Released ? a.Released->UtcTicks() : std::numeric_limits<qint64>::min();
        const qint64 tb = b.Released ? b.Released->UtcTicks() : std::numeric_limits<qint64>::min();
        if (ta != tb) return ta > tb;
        return format::CompareOrdinal(a.Id, b.Id) < 0;
    });
    return ModelList(std::move(models));
}

} // namespace quillmar::assistant
