// Reads outside bytes as a project file. Whatever the bytes, the reader either
// gives a project or raises the project file's own problem; a project that
// loads writes back to text that loads to the same members and writes the
// same text again.
#include "monitor/project/alert_project_file.h"
#include "monitor/project/monitor_project.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillmar::project;
    const QString path = QStringLiteral("/fuzz/p.monitor.json");
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    MonitorProject project;
    try {
        project = MonitorProject::Parse(text, path);
    } catch (const MonitorProjectException&) {
        return 0;
    }
    const QString written = MonitorProject::ToJson(project.Name, project.Store, project.Servers, project.Collector,
                                                   project.Limits, project.Alerts);
    // A watched server's "master" in another letter case comes back as "master".
    std::vector<WatchedServer> expected(project.Servers.begin(), project.Servers.end());
    for (auto& server : expected) {
        if (server.Target.Database.compare(QStringLiteral("master"), Qt::CaseInsensitive) == 0)
            server.Target.Database = QStringLiteral("master");
    }
    MonitorProject again;
    try {
        again = MonitorProject::Parse(written, path);
    } catch (const MonitorProjectException&) {
        std::abort();
    }
    if (again.Name != project.Name || again.Store != project.Store || again.Collector != project.Collector ||
        !(again.Limits == project.Limits) || again.Servers.Items() != expected ||
        AlertProjectFile::ToFile(again.Alerts) != AlertProjectFile::ToFile(project.Alerts)) {
        std::abort();
    }
    const QString rewritten = MonitorProject::ToJson(again.Name, again.Store, again.Servers, again.Collector,
                                                     again.Limits, again.Alerts);
    if (rewritten != written) std::abort();
    return 0;
}
