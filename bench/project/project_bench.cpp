// How long a project file of many servers takes to read and check. Goal: a
// project of 40,000 servers parsed in under 0.5 s.
#include "monitor/project/monitor_project.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

using quillmar::project::MonitorProject;

// A project of `count` servers as people write them: every server named, in
// groups, a few with a database, a SQL login or a trusted certificate.
QString Project(int count) {
    QString text = QStringLiteral("{\r\n  \"name\": \"Estate\",\r\n  \"servers\": [\r\n");
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("    { \"name\": \"Sales %1\", \"server\": \"sql%1.corp.example\", \"group\": \"Region %2\"")
                    .arg(i)
                    .arg(i % 40);
        if (i % 5 == 0) text += QStringLiteral(", \"database\": \"Sales%1\"").arg(i % 7);
        if (i % 9 == 0) text += QStringLiteral(", \"signIn\": \"sql\", \"user\": \"monitor\"");
        if (i % 11 == 0) text += QStringLiteral(", \"trustServerCertificate\": true");
        text += i + 1 < count ? QStringLiteral(" },\r\n") : QStringLiteral(" }\r\n");
    }
    return text + QStringLiteral("  ]\r\n}\r\n");
}

void BM_ParseProject(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QString text = Project(count);
    const QString path = QStringLiteral("/tmp/estate.monitor.json");
    for (auto _ : state) {
        const MonitorProject project = MonitorProject::Parse(text, path);
        if (project.Servers.size() != static_cast<std::size_t>(count)) state.SkipWithError("servers were lost");
        benchmark::DoNotOptimize(project);
    }
    state.counters["servers"] = count;
    state.counters["MB"] = static_cast<double>(text.toUtf8().size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ParseProject)->Arg(5'000)->Arg(29'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
