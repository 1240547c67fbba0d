// Redaction cases from tests/data/redaction/exact.txt, and what a data file holds badly: unusual code points,
// invalid UTF-8 and inputs built to make a matcher slow.
#include "handoff/secretredaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using loomwatch::handoff::redactSecrets;

namespace {

struct ExactCase
{
    std::string name;
    std::string input;
    std::string expected;
};

std::vector<ExactCase> loadExactCases()
{
    const char* root = std::getenv("LOOMWATCH_TEST_DATA");
    std::ifstream in(std::filesystem::path(root ? root : "tests/data") / "redaction" / "exact.txt", std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string all = "\n" + buffer.str();
    std::vector<ExactCase> cases;
    for (std::size_t pos = all.find("\n=== "); pos != std::string::npos;) {
        const std::size_t nameEnd = all.find('\n', pos + 1);
        const std::size_t next = all.find("\n=== ", nameEnd);
        const std::string body =
            all.substr(nameEnd + 1, next == std::string::npos ? std::string::npos : next - nameEnd);
        const std::size_t split = body.find("\n--- becomes\n");
        std::string expected = split == std::string::npos ? "" : body.substr(split + 13);
        if (expected.ends_with('\n'))
            expected.pop_back();
        cases.push_back({all.substr(pos + 5, nameEnd - pos - 5), body.substr(0, split), expected});
        pos = next;
    }
    return cases;
}

} // namespace

TEST(SecretRedaction, TextsBecomeWhatTheTableSays)
{
    const auto cases = loadExactCases();
    ASSERT_GE(cases.size(), 10u);
    for (const auto& c : cases) {
        EXPECT_EQ(redactSecrets(c.input), c.expected) << c.name;
        EXPECT_EQ(redactSecrets(c.expected), c.expected) << c.name << ": a second pass changes nothing";
    }
}

TEST(SecretRedaction, NamesMatchUnderCaseFoldingAndUnicodeWhiteSpace)
{
    for (const char* text : {
             "api\u212Aey=abcdefgh",    // Kelvin sign
             "pa\u00DFword=abcdefghij", // sharp s, as "ss"
             "PA\u1E9EWORD=abcdefghij",
             "\u017Fecret: abcdefghij", // long s
             "token \t\u00a0\u3000:\u2028 'abcdefgh",
             "token\\\\\\\"=\\\\\\\"abcdefgh", // escaped twice, as in a tool's output inside a transcript line
         }) {
        EXPECT_EQ(redactSecrets(text), "[REDACTED]") << text;
    }
    EXPECT_EQ(redactSecrets("pass\u200bword=abcdefghij"), "pass\u200bword=abcdefghij"); // a format character
}

TEST(SecretRedaction, InvalidUtf8AroundASecretBecomesReplacementCharacters)
{
    EXPECT_EQ(redactSecrets("a\xFF"
                            "b token=abcdefghij \xC3"),
              "a\uFFFDb [REDACTED] \uFFFD");
    EXPECT_EQ(redactSecrets("\xFE"
                            "AKIAIOSFODNN7EXAMPLE\xFF"),
              "\uFFFD[REDACTED]\uFFFD");
    EXPECT_EQ(redactSecrets("token=abc\xFF"
                            "defghij next"),
              "[REDACTED] next");
}

TEST(SecretRedaction, LongRunsOfNearMissesTakeLinearTime)
{
    // 100,000 candidates on one line for each rule's start, none a secret: a matcher that retried each
    // candidate's rest would take hours here.
    for (const std::string prefix :
         {"-----BEGIN ", "-----END RSA PRIVATE KEY-----", "AKIA", "eyJ", "ghp_", "sk_live_", "key=", "token ",
          "Authorization: x ", "https://u:", "password=abc ", "\\\\\\\"", "xoxb-1 ", "hooks.slack.com/services/"}) {
        std::string line;
        for (int i = 0; i < 100000; ++i)
            line += prefix;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(redactSecrets(line) == line) << prefix;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << prefix;
    }
    EXPECT_EQ(redactSecrets("token=" + std::string(500000, 'a') + " x"), "[REDACTED] x");
    const std::string spaces = "password" + std::string(200000, ' ') + ":" + std::string(200000, '\n') + "x";
    EXPECT_TRUE(redactSecrets(spaces) == spaces);
}
