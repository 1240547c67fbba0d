#include "handoff/secretredaction.h"
#include "handoff/snippet.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t inputSize = 786432;

// Everything that hurts a backtracking engine, mixed: unmatched BEGIN lines, long value-class runs,
// many credential names without values, many sk-/gh prefixes and long white-space runs.
std::string adversarialText()
{
    std::string text;
    while (text.size() < inputSize) {
        for (int i = 0; i < 40; ++i)
            text += "-----BEGIN RSA PRIVATE KEY-----\n";
        text += "token=" + std::string(6000, 'a') + "\n";
        for (int i = 0; i < 200; ++i)
            text += "token password secret api_key ";
        text += "password" + std::string(4000, ' ') + ":" + std::string(4000, '\t') + "\n";
        for (int i = 0; i < 200; ++i)
            text += "sk-abcdefghijkl ghp_abcdefgh ";
        text += std::string(8000, 's') + std::string(8000, 'g') + "\n";
    }
    text.resize(inputSize);
    return text;
}

void BM_RedactAdversarial(benchmark::State& state)
{
    const std::string text = adversarialText();
    for (auto _ : state)
        benchmark::DoNotOptimize(loomwatch::handoff::redactSecrets(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactAdversarial)->Unit(benchmark::kMillisecond);

void BM_SnippetOfAssistantMessage(benchmark::State& state)
{
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0)))
        text += "I updated `src/server.ts` so the handler returns 404 for unknown routes; the tests pass now. ";
    for (auto _ : state)
        benchmark::DoNotOptimize(loomwatch::handoff::makeSnippet(text));
}
BENCHMARK(BM_SnippetOfAssistantMessage)->Arg(400)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
