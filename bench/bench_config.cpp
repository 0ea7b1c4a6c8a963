// Settings store: saving a list of N highlight rules (the whole document written once, as at exit), which must
// grow linearly with N (children are looked up by name), and reading the written file back.
#include "config/XmlStore.h"

#include <benchmark/benchmark.h>

namespace {

// Writes Count entries under RegularExpressions, each holding seven values (name numbered by the
// index WriteList passes, pattern, three font values, hide flag, empty sound) below the entry path
// it receives.
void WriteRules(TXmlStore &store, int count)
{
    store.WriteList(QStringLiteral("RegularExpressions"), QStringLiteral("RegularExpression"), count,
                    [&](const QString &path, int index) {
                        store.WriteString(path + QStringLiteral("\\Name"), QStringLiteral("Rule %1").arg(index));
                        store.WriteString(path + QStringLiteral("\\RegularExpression"), QStringLiteral("(?i)error"));
                        store.WriteString(path + QStringLiteral("\\Font\\Name"), QStringLiteral("Tahoma"));
                        store.WriteInteger(path + QStringLiteral("\\Font\\Size"), 8);
                        store.WriteBoolean(path + QStringLiteral("\\Font\\Style\\fsBold"), true);
                        store.WriteBoolean(path + QStringLiteral("\\Hide"), false);
                        store.WriteString(path + QStringLiteral("\\Sound"), QString());
                    });
}

void BM_SaveRuleList(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    // A fresh store per iteration, so each pass writes into an empty document; DocumentText keeps
    // the serialised text from being optimised away.
    for (auto _ : state) {
        TXmlStore store;
        WriteRules(store, count);
        benchmark::DoNotOptimize(store.DocumentText());
    }
    // With RangeMultiplier 4 the sizes are 500, 2000, 8000 and 32000; Complexity() fits the
    // timings against these N.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveRuleList)->RangeMultiplier(4)->Range(500, 32000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ReadRuleList(benchmark::State &state)
{
    // The document is built once outside the timed loop, so only ParseText is measured.
    TXmlStore source;
    WriteRules(source, static_cast<int>(state.range(0)));
    const QByteArray text = source.DocumentText();
    for (auto _ : state) {
        TXmlStore store;
        benchmark::DoNotOptimize(store.ParseText(text));
    }
    // Throughput: every iteration parses the whole text once.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_ReadRuleList)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace

// A plain benchmark main, with no Qt application object, unlike RunBenchmarks.
BENCHMARK_MAIN();
