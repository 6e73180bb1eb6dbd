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

// Member names in any letter case, JSON null as absent.
constexpr FileFormat kFormat{.ignoreCase = true};

} // namespace

std::optional<MonitorProjectFile> MonitorProjectJsonContext::Read(const QByteArray& utf8) {
    const json::Value root = json::Parse(utf8, json::ParseOptions::Lenient(kMaxBytes));
    const json::Node node(root);
    if (node.IsNull()) return std::nullopt;
    return kFormat.Read<MonitorProjectFile>(node);
}

json::Value MonitorProjectJsonContext::ToValue(const MonitorProjectFile& file) { return kFormat.Write(file); }

QByteArray MonitorProjectJsonContext::Write(const MonitorProjectFile& file) {
    return json::Write(ToValue(file), json::WriteOptions{2, "\r\n", {}});
}

} // namespace quillmar::project
