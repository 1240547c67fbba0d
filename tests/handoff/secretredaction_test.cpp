// What the data files under tests/data/redaction hold badly: unusual code points, invalid UTF-8 and inputs built
// to make a matcher slow.
#include "handoff/secretredaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using loomwatch::handoff::redactSecrets;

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
