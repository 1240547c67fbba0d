#include "handoff/secretredaction.h"
#include "handoff/snippet.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t inputSize = 786432;

// Near misses of every rule, mixed with what hurts a backtracking engine: key-block lines that are not
// private keys or have no BEGIN, long runs of name and value characters, credential names without values or
// with short or plain values, token prefixes one character short, and long white-space runs.
std::string adversarialText()
{
    const std::string nearMisses =
        "-----BEGIN RSA PUBLIC KEY-----\n-----BEGIN RSA PRIVATE KEY----\n-----END EC PRIVATE KEY-----\n"
        "-----BEGIN rsa PRIVATE KEY-----\n"
        "token password secret api_key passphrase credential auth pwd pass key "
        "password=hunter2 token: short PWD=/home/dev/src OLDPWD=/home/dev primary_key=customer_id sort_key: created_at "
        "keyboard=us-international author=jane.doe tokenizer=sentencepiece \"max_tokens\": 4096 "
        "\"idempotency_key\": \"5f0c1a9e-7b2d-4c3e-9a81-2f6d0b4e8c17\" token=${GITHUB_TOKEN} key 0123abcd "
        "AKIAIOSFODNN7EXAMP ghp_abcdefghijklmnopqrs github_pat_short glpat-short xoxb-short xapp-1-short "
        "hooks.slack.com/services/T0 sk_live_short whsec_short AIzaSyA1234567890abcdefghijklmnopqrs "
        "GOCSPX-short ya29.short sk-abcdefghijklmno SG.abc.def SK0123456789abcdef0123456789abcde "
        "npm_abcdefghijklmnopqrstuvwxyz012 pypi-short hf_abcdefghijklmnopqrstuvwxyz012 eyJhbGciOi.eyJzdWIi "
        "Authorization: Bearer short Authorization: Basic\nProxy-Authorization: header "
        "https://user@example.com/ http://localhost:8080/path@x ssh://git@github.com:22/org/repo.git "
        "AccountKey=short; ;Password= x ?sig=short \"auth\": \"none\" _authToken=${NPM_TOKEN}\n";
    std::string text;
    while (text.size() < inputSize) {
        for (int i = 0; i < 20; ++i)
            text += nearMisses;
        text += "keyboard=" + std::string(6000, 'a') + "\n";
        text += "password" + std::string(4000, ' ') + ":" + std::string(4000, '\t') + "\nx\n";
        text += "Authorization:" + std::string(4000, ' ') + "\nx\n";
        for (int i = 0; i < 500; ++i)
            text += "keyboard=";
        for (int i = 0; i < 500; ++i)
            text += "sk-ghp_AKIAeyJ.xoxb:";
        text += "\nhttps://" + std::string(4000, 'u') + ":" + std::string(4000, 'p') + "\n";
        text += std::string(8000, 's') + std::string(8000, 'g') + std::string(8000, '-') + "\n";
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
