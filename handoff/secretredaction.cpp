#include "handoff/secretredaction.h"

#include "handoff/keyblocks.h"
#include "handoff/secretrules.h"
#include "handoff/unicodetext.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace loomwatch::handoff {

namespace {

// Unicode White_Space, as ICU's \s: RE2's own \s knows only ASCII.
constexpr std::string_view whiteSpaceClass =
    R"([\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])";

std::string expand(std::string_view pattern)
{
    const std::string ws(whiteSpaceClass);
    const std::string sep = R"((?:\\*["'])?)" + ws + "*(?:=>|:=|[:=])" + ws + R"(*(?:\\*["'])?)";
    std::string out;
    for (std::size_t pos = 0; pos < pattern.size();) {
        if (pattern.substr(pos).starts_with("%b%")) {
            out += R"((?:\\[nrt]|\b))";
            pos += 3;
        } else if (pattern.substr(pos).starts_with("%ws%")) {
            out += ws;
            pos += 4;
        } else if (pattern.substr(pos).starts_with("%sep%")) {
            out += sep;
            pos += 5;
        } else {
            out += pattern[pos++];
        }
    }
    return out;
}

RE2::Options options(std::int64_t maxMemory)
{
    RE2::Options o;
    o.set_log_errors(false);
    o.set_max_mem(maxMemory);
    return o;
}

// The filter is built once, with every rule in it; a rule's own pattern the first time a text may hold its match
// (most texts wake only a few rules, and a one-shot command should not pay for all of them).
class CompiledRules
{
public:
    CompiledRules()
        // The filter holds the automaton of every rule at once; when a text needs more than this, it gives up and
        // every rule runs on its own.
        : m_filter(options(16 << 20), RE2::UNANCHORED), m_patterns(secretRules().size()),
          m_compiled(secretRules().size())
    {
        for (const SecretRule& rule : secretRules())
            m_complete = m_complete && m_filter.Add(expand(rule.pattern), nullptr) >= 0;
        m_complete = m_complete && m_filter.Compile();
    }

    bool complete() const { return m_complete; }
    const RE2::Set& filter() const { return m_filter; }

    // Null when the pattern does not compile.
    const RE2* pattern(std::size_t index)
    {
        std::call_once(m_compiled[index], [&] {
            m_patterns[index] = std::make_unique<RE2>(expand(secretRules()[index].pattern), options(8 << 20));
        });
        return m_patterns[index]->ok() ? m_patterns[index].get() : nullptr;
    }

private:
    RE2::Set m_filter;
    std::vector<std::unique_ptr<RE2>> m_patterns; // in the order of secretRules()
    std::vector<std::once_flag> m_compiled;
    bool m_complete = true; // every pattern parsed
};

CompiledRules& compiledRules()
{
    static CompiledRules compiled;
    return compiled;
}

bool isQuoteOrBreakEscape(char c)
{
    return c == '"' || c == '\'' || c == '`' || c == 'n' || c == 'r' || c == 't';
}

// Where a pair's value ends: at white space, a quote or backtick, a control character, a run of backslashes
// that escapes a quote or stands for a line break or tab (the value inside a JSON string), or a marker (what is
// already replaced is no part of a value, so that redacting twice changes nothing).
std::size_t valueEnd(std::string_view text, std::size_t pos)
{
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '`' || whiteSpaceLength(text, pos) > 0 ||
            (c == '[' && text.substr(pos).starts_with(redactionMarker)))
            return pos;
        if (c == '\\') {
            std::size_t p = pos;
            while (p < text.size() && text[p] == '\\')
                ++p;
            if (p < text.size() && isQuoteOrBreakEscape(text[p]))
                return pos;
            pos = p;
            continue;
        }
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
            ++pos;
    }
    return pos;
}

// Whether `pos` starts an escaped line break or tab ("\n"), or is its letter ("n" after a backslash).
bool isEscapedBreak(std::string_view text, std::size_t pos)
{
    const auto isBreakLetter = [&](std::size_t at) {
        return at < text.size() && (text[at] == 'n' || text[at] == 'r' || text[at] == 't');
    };
    return (text[pos] == '\\' && isBreakLetter(pos + 1)) || (pos > 0 && text[pos - 1] == '\\' && isBreakLetter(pos));
}

struct Span
{
    std::size_t begin;
    std::size_t end;
};

// A run of value characters and, for each fact, the last place where it holds: a value that starts anywhere
// in the run and ends with it has the fact when that place lies inside it.
class ValueRun
{
public:
    // The facts of the value from `start` to the end of its run, measuring the run when `start` is outside it.
    std::pair<std::size_t, SecretFacts> at(std::string_view text, std::size_t start)
    {
        if (!m_measured || start < m_begin || start > m_end)
            measure(text, start);
        return {m_end, SecretFacts{m_lastLetter != npos && m_lastLetter >= start,
                                   m_lastDigit != npos && m_lastDigit >= start}};
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;

    void measure(std::string_view text, std::size_t start)
    {
        m_measured = true;
        m_begin = start;
        m_end = valueEnd(text, start);
        m_lastLetter = m_lastDigit = npos;
        for (std::size_t i = start; i < m_end; ++i) {
            const char c = text[i];
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                m_lastLetter = i;
            else if (c >= '0' && c <= '9')
                m_lastDigit = i;
        }
    }

    bool m_measured = false;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_lastLetter = npos;
    std::size_t m_lastDigit = npos;
};

// Appends the parts of `text` that `rule` replaces. Each search starts where the previous secret ended, or where
// the previous candidate's secret began when it was none; a value run already measured is not measured again. So
// every character is read a bounded number of times, and the pass is linear in the text.
void collect(const SecretRule& rule, const RE2& pattern, std::string_view text, std::vector<Span>& spans)
{
    std::vector<re2::StringPiece> found(static_cast<std::size_t>(std::max(rule.secretGroup, rule.nameGroup)) + 1);
    const auto group = [&](int index) {
        const re2::StringPiece& piece = found[static_cast<std::size_t>(index)];
        return piece.data() == nullptr ? std::string_view() : std::string_view(piece.data(), piece.size());
    };
    const re2::StringPiece input(text.data(), text.size());
    ValueRun run;
    std::size_t pos = 0;
    while (pos < text.size() &&
           pattern.Match(input, pos, text.size(), RE2::UNANCHORED, found.data(), static_cast<int>(found.size()))) {
        auto begin = static_cast<std::size_t>(found[0].data() - text.data());
        const std::size_t end = begin + found[0].size();
        pos = end > begin ? end : begin + 1;
        std::string_view name = rule.nameGroup > 0 ? group(rule.nameGroup) : std::string_view();
        // Inside a JSON string a line break or tab is written \n, \r, \t: that is no part of a secret or a name.
        if (isEscapedBreak(text, begin)) {
            begin += text[begin] == '\\' ? 2 : 1;
            if (!name.empty() && name.data() < text.data() + begin)
                name.remove_prefix(1);
        }
        Span secret{begin, end};
        SecretFacts facts;
        if (rule.replaced == Replaced::matchAndValue || rule.replaced == Replaced::value) {
            // A name right after "//" is the user of a URL (https://token:...@host), whose password has a rule of
            // its own that keeps the rest of the URL.
            if (text.substr(0, begin).ends_with("//"))
                continue;
            const auto [valueEnd, valueFacts] = run.at(text, end);
            secret = {end, valueEnd};
            facts = valueFacts;
        } else {
            if (rule.replaced == Replaced::secretGroup) {
                const std::string_view part = group(rule.secretGroup);
                if (part.data() == nullptr)
                    continue;
                secret.begin = static_cast<std::size_t>(part.data() - text.data());
                secret.end = secret.begin + part.size();
                // Should this one be no secret, its value may still be the name of the next match.
                pos = std::max(begin + 1, secret.begin);
            }
            facts = factsOf(text.substr(secret.begin, secret.end - secret.begin));
        }
        if (!isSecret(rule, name, text.substr(secret.begin, secret.end - secret.begin), facts))
            continue;
        if (rule.replaced == Replaced::matchAndValue)
            secret.begin = begin;
        spans.push_back(secret);
        pos = std::max(pos, secret.end);
    }
}

} // namespace

std::string redactSecrets(std::string_view input)
{
    // Key blocks go first: a pair whose value starts with a BEGIN line would otherwise take only that line.
    std::string text = redactPrivateKeyBlocks(toValidUtf8(input), redactionMarker);

    CompiledRules& compiled = compiledRules();
    if (!compiled.complete())
        return std::string(redactionMarker); // a rule that cannot run lets nothing through
    const auto rules = secretRules();
    std::vector<int> candidates;
    RE2::Set::ErrorInfo error{};
    if (!compiled.filter().Match(text, &candidates, &error) && error.kind != RE2::Set::kNoError) {
        // The filter could not decide: every rule runs.
        candidates.clear();
        for (std::size_t i = 0; i < rules.size(); ++i)
            candidates.push_back(static_cast<int>(i));
    }

    std::vector<Span> spans;
    for (const int i : candidates) {
        const RE2* pattern = compiled.pattern(static_cast<std::size_t>(i));
        if (pattern == nullptr)
            return std::string(redactionMarker);
        collect(rules[static_cast<std::size_t>(i)], *pattern, text, spans);
    }
    if (spans.empty())
        return text;

    // Overlapping and touching parts become one marker.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < spans.size();) {
        std::size_t end = spans[i].end;
        std::size_t j = i + 1;
        while (j < spans.size() && spans[j].begin <= end)
            end = std::max(end, spans[j++].end);
        out.append(text, copied, spans[i].begin - copied);
        out += redactionMarker;
        copied = end;
        i = j;
    }
    out.append(text, copied);
    return out;
}

} // namespace loomwatch::handoff
