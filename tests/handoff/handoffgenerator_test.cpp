#include "handoff/handoffgenerator.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

using loomwatch::handoff::HandoffGenerator;
using loomwatch::model::AgentSession;
using loomwatch::model::AgentTool;
using loomwatch::model::SessionState;

namespace {

class HandoffGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
        char pattern[] = "/tmp/loomwatch-handoff-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& content)
    {
        const auto path = m_dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    static AgentSession session(std::optional<std::string> sourcePath = std::nullopt)
    {
        AgentSession s;
        s.id = "claude:abc";
        s.tool = AgentTool::claude;
        s.state = SessionState::waitingForInput;
        s.lastActivityAt = std::chrono::sys_days{std::chrono::December / 6 / 2026} + std::chrono::hours(5) +
                           std::chrono::minutes(52) + std::chrono::seconds(24);
        s.sourcePath = std::move(sourcePath);
        return s;
    }

    static HandoffGenerator withTemplate(std::string text)
    {
        return HandoffGenerator([text] { return std::optional<std::string>(text); });
    }

    std::filesystem::path m_dir;
};

const std::string unavailable =
    "- Recent transcript details were unavailable; inspect the current workspace before changing files.";

} // namespace

TEST_F(HandoffGeneratorTest, BuiltInTemplateWithFallbackObjectiveAndLocalTime)
{
    AgentSession s = session();
    s.tool = AgentTool::codex;
    // 05:52 UTC is 06:52 in Berlin in December; ICU's en_US short time uses a narrow no-break space.
    EXPECT_EQ(HandoffGenerator().generateHandoff(s),
              "# Continuation Handoff\n\n## Objective\nContinue the active Codex task.\n\n## Current state\n"
              "Loomwatch last observed this session as **Waiting for you** at 12/6/26, 6:52\u202FAM.\n");
}

TEST_F(HandoffGeneratorTest, UnusableTemplatesFallBackToTheBuiltInOne)
{
    const std::string builtIn(HandoffGenerator::builtInTemplate);
    EXPECT_EQ(builtIn.size(), 87u);
    const AgentSession s = session();
    const std::string expected = HandoffGenerator().renderHandoff(s, {});
    EXPECT_EQ(HandoffGenerator([] { return std::optional<std::string>(); }).renderHandoff(s, {}), expected);
    EXPECT_EQ(withTemplate("bad \xFF {{tool}}").renderHandoff(s, {}), expected);
    EXPECT_EQ(
        HandoffGenerator([]() -> std::optional<std::string> { throw std::runtime_error("gone"); }).renderHandoff(s, {}),
        expected);
}

TEST_F(HandoffGeneratorTest, PlaceholdersAreFilledLiterallyOnce)
{
    AgentSession s = session();
    s.projectPath = "/home/dev/src/$1 app";
    s.lastSnippet = "fix {{path}} and {{unknown}}";
    const auto generator = withTemplate("{{objective}}|{{path}}|{{branch}}|{{tool}}|{{blockers}}|{{verification}}|"
                                        "{{unknown}}|{{path}}\n{{next_steps}}");
    EXPECT_EQ(generator.renderHandoff(s, {}),
              "fix {{path}} and {{unknown}}|/home/dev/src/$1 app|Unknown|Claude Code|- No explicit blocker could be "
              "established safely. Verify current repository and process state.|- Confirm the requested behavior and "
              "report exact build/test results.|{{unknown}}|/home/dev/src/$1 app\n1. Inspect the workspace and Git "
              "status.\n2. Confirm the last completed action.\n3. Continue and run verification.");

    s.lastSnippet = "";
    EXPECT_EQ(withTemplate("[{{objective}}]").renderHandoff(s, {"a line"}), "[]");
    EXPECT_EQ(withTemplate("no actions here").renderHandoff(s, {"a line"}), "no actions here");
}

TEST_F(HandoffGeneratorTest, EachAgentsTranscriptTellsItsLastEvents)
{
    const char* data = std::getenv("LOOMWATCH_TEST_DATA");
    ASSERT_NE(data, nullptr);
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(data) / "handoff")) {
        if (entry.path().extension() != ".jsonl")
            continue;
        AgentSession s = session(entry.path().string());
        s.lastSnippet = "the row's excerpt";
        std::ifstream in(std::filesystem::path(entry.path()).replace_extension(".md"));
        const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(withTemplate("{{objective}}\n{{recent_actions}}\n").generateHandoff(s), expected) << entry.path();
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

// Transcripts of no shape the agents write: their last lines as they are.
TEST_F(HandoffGeneratorTest, RecentActionsAreTheOldestEightOfTheLastTwenty)
{
    std::string transcript;
    for (int i = 1; i <= 30; ++i)
        transcript += "line " + std::to_string(i) + (i == 12 ? "\n\n\n" : "\n");
    const std::string path = write("a.jsonl", transcript);
    EXPECT_EQ(withTemplate("{{recent_actions}}").generateHandoff(session(path)),
              "- line 11\n- line 12\n- line 13\n- line 14\n- line 15\n- line 16\n- line 17\n- line 18");
}

TEST_F(HandoffGeneratorTest, LinesAreCutByCharactersTwice)
{
    // 499 ideographic spaces and then text: the 500-character cut keeps one letter of it,
    // a cut by bytes would keep none.
    std::string wide;
    for (int i = 0; i < 499; ++i)
        wide += "\u3000";
    wide += "éz";
    std::string kanji;
    for (int i = 0; i < 300; ++i)
        kanji += "日";
    const std::string path = write("cut.jsonl", wide + "\n" + kanji + "\n");
    const std::string out = withTemplate("{{recent_actions}}").generateHandoff(session(path));
    std::string expected = "- é\n- ";
    for (int i = 0; i < 160; ++i)
        expected += "日";
    EXPECT_EQ(out, expected);
}

TEST_F(HandoffGeneratorTest, TranscriptTextIsRedactedAcrossLines)
{
    std::string transcript = "one\ntwo\n{\"text\":\"export API_KEY=abcdef123456\"}\nfour\n"
                             "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (int i = 0; i < 10; ++i)
        transcript += "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ" + std::to_string(i) + "\n";
    transcript += "-----END OPENSSH PRIVATE KEY-----\nsix\nseven\n";
    // 31 lines in the file, 20 once the block is one marker: all of them count.
    for (int i = 0; i < 13; ++i)
        transcript += "later " + std::to_string(i) + "\n";
    const std::string path = write("k.jsonl", transcript);
    EXPECT_EQ(withTemplate("{{recent_actions}}").generateHandoff(session(path)),
              "- one\n- two\n- {\"text\":\"export [REDACTED]\"}\n- four\n- [REDACTED]\n- six\n- seven\n- later 0");
}

TEST_F(HandoffGeneratorTest, ReadsOnlyTheTailAndLeavesOutWhatACutMayHaveHidden)
{
    const auto actions = [&](const std::string& content) {
        return withTemplate("{{recent_actions}}").generateHandoff(session(write("big.jsonl", content)));
    };
    const std::string filler(600000, 'x');
    EXPECT_EQ(actions(filler + "\nlast one\nlast two\n"), "- last one\n- last two");
    EXPECT_EQ(actions(filler), unavailable);

    // A secret cut in two at the start of the tail cannot be recognised any more: neither the rest of its line
    // nor the rest of a key block whose BEGIN line was cut off may be shown.
    const std::string key = "MIIEowIBAAKCAQEAlwFakeKeyBodyForLoomwatchTests0123456789abcdefABCDEF";
    const std::string rest = "\"}\nnext " + std::string(524288 - (key.size() - 10) - 9, 'y') + "\n";
    EXPECT_EQ(actions(filler + "{\"text\":\"token=" + key + rest), "- next " + std::string(155, 'y'));
    std::string block = filler + "\n-----BEGIN RSA PRIVATE KEY-----\n";
    block += std::string(524288, 'A').substr(0, 524288 - 200) + "\n";
    for (int i = 0; i < 3; ++i)
        block += key + "\n";
    block +=
        "-----END RSA PRIVATE KEY-----\nafter\n-----BEGIN EC PRIVATE KEY-----\nkept\n-----END EC PRIVATE KEY-----\n";
    EXPECT_EQ(actions(block), "- after\n- [REDACTED]");
    // Only private-key blocks count: a public key's END line removes nothing.
    EXPECT_EQ(actions(filler + "\nbody\n-----END PUBLIC KEY-----\nend\n"), "- body\n- -----END PUBLIC KEY-----\n- end");

    // The first line of a cut tail is left out even when the cut falls at its start.
    const std::string asked = R"({"type":"user","message":{"role":"user","content":"first"}})"
                              "\n";
    const std::string answered = R"({"type":"assistant","message":{"role":"assistant","content":"last"}})"
                                 "\n";
    const std::string pad = "{\"pad\":\"" + std::string(524288 - asked.size() - answered.size() - 11, 'y') + "\"}\n";
    EXPECT_EQ(actions(filler + "\n" + asked + answered + pad), "- Assistant: last");
}

TEST_F(HandoffGeneratorTest, InvalidUtf8IsReplaced)
{
    const std::string path = write("bad.jsonl", "caf\xC3 ok\n\xFF\xFE\n");
    EXPECT_EQ(withTemplate("{{recent_actions}}").generateHandoff(session(path)), "- caf\uFFFD ok\n- \uFFFD\uFFFD");
    const std::string said = write("said.jsonl", "{\"type\":\"user\",\"message\":{\"content\":\"caf\xC3 ok\"}}\n");
    EXPECT_EQ(withTemplate("{{recent_actions}}").generateHandoff(session(said)), "- User: caf\uFFFD ok");
}

TEST_F(HandoffGeneratorTest, SessionsWithoutTranscriptGetTheUnavailableLine)
{
    const auto generator = withTemplate("{{recent_actions}}");
    EXPECT_EQ(generator.generateHandoff(session()), unavailable);
    // A database source is not read, even when it exists.
    EXPECT_EQ(generator.generateHandoff(session(write("opencode.db", "SQLite format 3"))), unavailable);
    EXPECT_EQ(generator.generateHandoff(session(write("x.JSONL", "line\n"))), unavailable);
    EXPECT_EQ(generator.generateHandoff(session(write("empty.jsonl", ""))), unavailable);
}

TEST_F(HandoffGeneratorTest, UnreadableTranscriptThrowsWithThePlatformError)
{
    const std::string missing = (m_dir / "gone.jsonl").string();
    try {
        HandoffGenerator().generateHandoff(session(missing));
        FAIL() << "expected an error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_EQ(std::string(e.what()), "Could not read " + missing + ": No such file or directory");
    }
    std::filesystem::create_directory(m_dir / "dir.jsonl");
    EXPECT_THROW(HandoffGenerator().generateHandoff(session((m_dir / "dir.jsonl").string())), std::system_error);
}

TEST_F(HandoffGeneratorTest, ShippedTemplateUsesEveryPlaceholder)
{
    const char* data = std::getenv("LOOMWATCH_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::ifstream in(std::filesystem::path(data) / ".." / ".." / "resources" / "HandoffTemplate.md");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* placeholder : {"{{objective}}", "{{current_state}}", "{{path}}", "{{branch}}", "{{tool}}",
                                    "{{recent_actions}}", "{{blockers}}", "{{next_steps}}", "{{verification}}"}) {
        EXPECT_NE(text.find(placeholder), std::string::npos) << placeholder;
    }
    EXPECT_EQ(withTemplate(text).renderHandoff(session(), {"x"}).find("{{"), std::string::npos);
}
