#include "monitor/project/project_file.h"

namespace quillmar::project {

MonitorProjectException::MonitorProjectException(const QString& path, QString problem, int line,
                                                 std::exception_ptr inner)
    : Error(FileNameOf(path) + QStringLiteral(": ") + problem, std::move(inner)),
      problem_(std::move(problem)),
      line_(line) {}

QString FileNameOf(const QString& path) {
    const auto slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

namespace {

using json::Node;
using json::Value;

std::optional<Node> Member(const Node& object, QStringView name) {
    return object.FindValue(name, /*ignoreCase=*/true);
}

std::optional<QString> Text(const Node& object, QStringView name) {
    if (auto node = Member(object, name)) return node->AsString();
    return std::nullopt;
}

std::optional<int> Integer(const Node& object, QStringView name) {
    if (auto node = Member(object, name)) return node->AsInt32();
    return std::nullopt;
}

std::optional<bool> Flag(const Node& object, QStringView name) {
    if (auto node = Member(object, name)) return node->AsBool();
    return std::nullopt;
}

// A nested object: anything but an object (or null) is a type error.
std::optional<Node> Object(const Node& object, QStringView name, QStringView type) {
    auto node = Member(object, name);
    if (node && !node->value().IsObject()) node->FailType(type);
    return node;
}

std::optional<std::vector<Node>> Array(const Node& object, QStringView name, QStringView type) {
    auto node = Member(object, name);
    if (!node) return std::nullopt;
    if (!node->value().IsArray()) node->FailType(type);
    return node->Items();
}

MonitorProjectServer ReadServer(const Node& node) {
    if (!node.value().IsObject()) node.FailType(u"an object");
    MonitorProjectServer server;
    server.Name = Text(node, u"name");
    server.Server = Text(node, u"server");
    server.Database = Text(node, u"database");
    server.SignIn = Text(node, u"signIn");
    server.User = Text(node, u"user");
    server.TrustServerCertificate = Flag(node, u"trustServerCertificate");
    server.ClientId = Text(node, u"clientId");
    server.Group = Text(node, u"group");
    return server;
}

// The limits' JSON names and members, in written order.
struct LimitMember {
    QStringView name;
    std::optional<int> MonitorProjectLimits::*member;
};
const LimitMember kLimitMembers[] = {
    {u"cpuWarningPercent", &MonitorProjectLimits::CpuWarningPercent},
    {u"cpuCriticalPercent", &MonitorProjectLimits::CpuCriticalPercent},
    {u"blockingWarningSeconds", &MonitorProjectLimits::BlockingWarningSeconds},
    {u"blockingCriticalSeconds", &MonitorProjectLimits::BlockingCriticalSeconds},
    {u"deadlockHours", &MonitorProjectLimits::DeadlockHours},
    {u"longQueryWarningSeconds", &MonitorProjectLimits::LongQueryWarningSeconds},
    {u"longQueryCriticalSeconds", &MonitorProjectLimits::LongQueryCriticalSeconds},
    {u"diskWarningFreePercent", &MonitorProjectLimits::DiskWarningFreePercent},
    {u"diskCriticalFreePercent", &MonitorProjectLimits::DiskCriticalFreePercent},
    {u"logWarningPercent", &MonitorProjectLimits::LogWarningPercent},
    {u"logCriticalPercent", &MonitorProjectLimits::LogCriticalPercent},
    {u"fullBackupHours", &MonitorProjectLimits::FullBackupHours},
    {u"logBackupWarningMinutes", &MonitorProjectLimits::LogBackupWarningMinutes},
    {u"logBackupCriticalMinutes", &MonitorProjectLimits::LogBackupCriticalMinutes},
    {u"failedJobHours", &MonitorProjectLimits::FailedJobHours},
    {u"maxRows", &MonitorProjectLimits::MaxRows},
    {u"timeoutSeconds", &MonitorProjectLimits::TimeoutSeconds},
};

MonitorProjectLimits ReadLimits(const Node& node) {
    MonitorProjectLimits limits;
    for (const auto& [name, member] : kLimitMembers) limits.*member = Integer(node, name);
    return limits;
}

MonitorProjectChannel ReadChannel(const Node& node) {
    if (!node.value().IsObject()) node.FailType(u"an object");
    MonitorProjectChannel channel;
    channel.Name = Text(node, u"name");
    channel.Type = Text(node, u"type");
    channel.MinimumState = Text(node, u"minimumState");
    channel.SmtpServer = Text(node, u"smtpServer");
    channel.Port = Integer(node, u"port");
    channel.Security = Text(node, u"security");
    channel.From = Text(node, u"from");
    if (auto items = Array(node, u"to", u"an array")) {
        std::vector<std::optional<QString>> to;
        for (const auto& item : *items) to.push_back(item.IsNull() ? std::nullopt : std::optional(item.AsString()));
        channel.To = std::move(to);
    }
    channel.User = Text(node, u"user");
    return channel;
}

MonitorProjectAlerts ReadAlerts(const Node& node) {
    MonitorProjectAlerts alerts;
    alerts.RepeatMinutes = Integer(node, u"repeatMinutes");
    alerts.SendResolved = Flag(node, u"sendResolved");
    if (auto rules = Object(node, u"rules", u"an object")) {
        std::vector<std::pair<QString, std::optional<QString>>> entries;
        for (const auto& [key, value] : rules->Members())
            entries.emplace_back(key, value.IsNull() ? std::nullopt : std::optional(value.AsString()));
        alerts.Rules = std::move(entries);
    }
    if (auto items = Array(node, u"channels", u"an array")) {
        std::vector<std::optional<MonitorProjectChannel>> channels;
        for (const auto& item : *items)
            channels.push_back(item.IsNull() ? std::nullopt : std::optional(ReadChannel(item)));
        alerts.Channels = std::move(channels);
    }
    return alerts;
}

// ---------------------------------------------------------------- writing

void Put(Value& object, const char16_t* name, const std::optional<QString>& value) {
    if (value) object.Add(QString::fromUtf16(name), Value(*value));
}
void Put(Value& object, const char16_t* name, const std::optional<int>& value) {
    if (value) object.Add(QString::fromUtf16(name), Value(*value));
}
void Put(Value& object, const char16_t* name, const std::optional<bool>& value) {
    if (value) object.Add(QString::fromUtf16(name), Value(*value));
}

Value ServerValue(const MonitorProjectServer& server) {
    Value object = Value::MakeObject();
    Put(object, u"name", server.Name);
    Put(object, u"server", server.Server);
    Put(object, u"database", server.Database);
    Put(object, u"signIn", server.SignIn);
    Put(object, u"user", server.User);
    Put(object, u"trustServerCertificate", server.TrustServerCertificate);
    Put(object, u"clientId", server.ClientId);
    Put(object, u"group", server.Group);
    return object;
}

Value ChannelValue(const MonitorProjectChannel& channel) {
    Value object = Value::MakeObject();
    Put(object, u"name", channel.Name);
    Put(object, u"type", channel.Type);
    Put(object, u"minimumState", channel.MinimumState);
    Put(object, u"smtpServer", channel.SmtpServer);
    Put(object, u"port", channel.Port);
    Put(object, u"security", channel.Security);
    Put(object, u"from", channel.From);
    if (channel.To) {
        Value to = Value::MakeArray();
        for (const auto& address : *channel.To) to.Append(address ? Value(*address) : Value());
        object.Add(QStringLiteral("to"), std::move(to));
    }
    Put(object, u"user", channel.User);
    return object;
}

Value AlertsValue(const MonitorProjectAlerts& alerts) {
    Value object = Value::MakeObject();
    Put(object, u"repeatMinutes", alerts.RepeatMinutes);
    Put(object, u"sendResolved", alerts.SendResolved);
    if (alerts.Rules) {
        Value rules = Value::MakeObject();
        for (const auto& [key, level] : *alerts.Rules) rules.Add(key, level ? Value(*level) : Value());
        object.Add(QStringLiteral("rules"), std::move(rules));
    }
    if (alerts.Channels) {
        Value channels = Value::MakeArray();
        for (const auto& channel : *alerts.Channels) channels.Append(channel ? ChannelValue(*channel) : Value());
        object.Add(QStringLiteral("channels"), std::move(channels));
    }
    return object;
}

} // namespace

std::optional<MonitorProjectFile> MonitorProjectJsonContext::Read(const QByteArray& utf8) {
    const Value root = json::Parse(utf8, json::ParseOptions::Lenient(kMaxBytes));
    const Node node(root);
    if (node.IsNull()) return std::nullopt;
    if (!root.IsObject()) node.FailType(u"an object");
    MonitorProjectFile file;
    file.Name = Text(node, u"name");
    if (auto store = Member(node, u"store")) file.Store = ReadServer(*store);
    file.IntervalSeconds = Integer(node, u"intervalSeconds");
    file.RetentionDays = Integer(node, u"retentionDays");
    file.AtATime = Integer(node, u"atATime");
    file.TopQueries = Integer(node, u"topQueries");
    file.InventoryHours = Integer(node, u"inventoryHours");
    if (auto items = Array(node, u"servers", u"an array")) {
        std::vector<std::optional<MonitorProjectServer>> servers;
        for (const auto& item : *items)
            servers.push_back(item.IsNull() ? std::nullopt : std::optional(ReadServer(item)));
        file.Servers = std::move(servers);
    }
    if (auto limits = Object(node, u"limits", u"an object")) file.Limits = ReadLimits(*limits);
    if (auto alerts = Object(node, u"alerts", u"an object")) file.Alerts = ReadAlerts(*alerts);
    return file;
}

json::Value MonitorProjectJsonContext::ToValue(const MonitorProjectFile& file) {
    Value object = Value::MakeObject();
    Put(object, u"name", file.Name);
    if (file.Store) object.Add(QStringLiteral("store"), ServerValue(*file.Store));
    Put(object, u"intervalSeconds", file.IntervalSeconds);
    Put(object, u"retentionDays", file.RetentionDays);
    Put(object, u"atATime", file.AtATime);
    Put(object, u"topQueries", file.TopQueries);
    Put(object, u"inventoryHours", file.InventoryHours);
    if (file.Servers) {
        Value servers = Value::MakeArray();
        for (const auto& server : *file.Servers) servers.Append(server ? ServerValue(*server) : Value());
        object.Add(QStringLiteral("servers"), std::move(servers));
    }
    if (file.Limits) {
        Value limits = Value::MakeObject();
        for (const auto& [name, member] : kLimitMembers) {
            if (const auto& value = (*file.Limits).*member) limits.Add(name.toString(), Value(*value));
        }
        object.Add(QStringLiteral("limits"), std::move(limits));
    }
    if (file.Alerts) object.Add(QStringLiteral("alerts"), AlertsValue(*file.Alerts));
    return object;
}

QByteArray MonitorProjectJsonContext::Write(const MonitorProjectFile& file) {
    return json::Write(ToValue(file), json::WriteOptions{2, "\r\n", {}});
}

} // namespace quillmar::project
