// Number and date texts are made for every row of every view; these show
// what one costs.
#include "base/datetime.h"
#include "base/format.h"

#include <benchmark/benchmark.h>

namespace {

void BM_FormatN0(benchmark::State& state) {
    double value = 1234567.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillmar::format::Format(value, u"N0"));
        value += 1.25;
    }
}
BENCHMARK(BM_FormatN0);

void BM_FormatOneDecimal(benchmark::State& state) {
    double value = 0.05;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillmar::format::Format(value, u"0.#"));
        value += 0.1;
    }
}
BENCHMARK(BM_FormatOneDecimal);

void BM_Round(benchmark::State& state) {
    double value = 2.675;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillmar::format::Round(value, 2));
        value += 0.001;
    }
}
BENCHMARK(BM_Round);

void BM_DateTimeLogStamp(benchmark::State& state) {
    const auto now = quillmar::DateTime::UtcNow();
    for (auto _ : state) benchmark::DoNotOptimize(now.ToString(u"yyyy-MM-dd HH:mm:ss.fff"));
}
BENCHMARK(BM_DateTimeLogStamp);

void BM_DateTimeParseIso(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quillmar::DateTime::ParseIso(u"2024-03-01T10:15:30.1234567Z"));
}
BENCHMARK(BM_DateTimeParseIso);

} // namespace

BENCHMARK_MAIN();
