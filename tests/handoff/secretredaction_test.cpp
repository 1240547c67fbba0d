#include "handoff/secretredaction.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <memory>
#include <string>

using loomwatch::handoff::redactSecrets;

namespace {

// The same four patterns run by ICU's backtracking engine, in the same order: the reference that
// the hand-written scanners must agree with on small inputs.
std::string referenceRedaction(const std::string& text)
{
    const char16_t* patterns[] = {
        u"-----BEGIN [A-Z ]*PRIVATE KEY-----[\\s\\S]*?-----END [A-Z ]*PRIVATE KEY-----",
        u"(?i)(api[_-]?key|token|secret|password)(?:\\\\*[\"'])?\\s*[:=]\\s*(?:\\\\*[\"'])?[A-Za-z0-9_\\-./+=]{8,}",
        u"\\bsk-[A-Za-z0-9_-]{16,}\\b",
        u"\\bgh[pousr]_[A-Za-z0-9]{20,}\\b",
    };
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(text);
    for (const char16_t* pattern : patterns) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(
            std::make_unique<icu::RegexMatcher>(icu::UnicodeString(pattern), current, 0, status));
        current = matcher->replaceAll(u"[REDACTED]", status);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    }
    std::string out;
    current.toUTF8String(out);
    return out;
}

} // namespace

TEST(SecretRedaction, AssignmentsAreReplacedWithTheirName)
{
    EXPECT_EQ(redactSecrets("api_key=abcde12345 rest"), "[REDACTED] rest");
    EXPECT_EQ(redactSecrets("API-KEY=abcde12345"), "[REDACTED]");
    EXPECT_EQ(redactSecrets("export apikey=abcde12345"), "export [REDACTED]");
    EXPECT_EQ(redactSecrets("Password : hunter2hunter2"), "[REDACTED]");
    EXPECT_EQ(redactSecrets("GITHUB_TOKEN='ab.cd/ef+gh=='"), "GITHUB_[REDACTED]'");
}

TEST(SecretRedaction, QuotedNamesAreCaughtPlainAndEscaped)
{
    EXPECT_EQ(redactSecrets(R"({"api_key": "sk_live_abcdefgh", "n": 1})"), R"({"[REDACTED]", "n": 1})");
    // The same pair inside a JSON string, as a transcript line carries it.
    EXPECT_EQ(redactSecrets(R"({"text":"config {\"password\": \"correcthorse\"} done"})"),
              R"({"text":"config {\"[REDACTED]\"} done"})");
    EXPECT_EQ(redactSecrets("secret='abcdefgh12'"), "[REDACTED]'");
    // Escaped once more in a transcript line that quotes a tool's output.
    EXPECT_EQ(redactSecrets(R"("output":"{\"config\":\"{\\\"api_key\\\": \\\"lwfake-0123456789\\\"}\"}")"),
              R"("output":"{\"config\":\"{\\\"[REDACTED]\\\"}\"}")");
}

TEST(SecretRedaction, NearMissesStay)
{
    for (const char* text : {
             "password=hunter2",            // seven characters
             "sk-abcdefghijklmno",          // fifteen after sk-
             "ghp_abcdefghijklmnopqrs",     // nineteen after ghp_
             "the api key=abcdefghij",      // "api key" with a space
             "my token is abcdefghijkl",    // no colon or equals sign
             "task-abcdefghijklmnopqrstuv", // sk- not at a word start
             "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----",
             "-----BEGIN PRIVATE KEY-----\nno end line",
             "plain text with nothing to hide: 42 = 6 * 7",
         }) {
        EXPECT_EQ(redactSecrets(text), text);
    }
    EXPECT_EQ(redactSecrets("sk-abcdefghijklmnop"), "[REDACTED]");
    EXPECT_EQ(redactSecrets("ghp_abcdefghijklmnopqrst"), "[REDACTED]");
}

TEST(SecretRedaction, ValueEndsAtFirstCharacterOutsideItsClass)
{
    EXPECT_EQ(redactSecrets("token=abcdefghij; echo done"), "[REDACTED]; echo done");
    EXPECT_EQ(redactSecrets("password=\"abcdefghij\" next"), "[REDACTED]\" next");
}

TEST(SecretRedaction, PrivateKeyBlocks)
{
    const std::string block =
        "-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA\nq83+Zz==\n-----END RSA PRIVATE KEY-----";
    EXPECT_EQ(redactSecrets("key:\n" + block + "\nafter"), "key:\n[REDACTED]\nafter");
    // PKCS#8 blocks have no algorithm word between BEGIN and PRIVATE.
    EXPECT_EQ(redactSecrets("-----BEGIN PRIVATE KEY-----\nMIIEvQ\n-----END PRIVATE KEY-----"), "[REDACTED]");
    EXPECT_EQ(redactSecrets(block + " and " + block), "[REDACTED] and [REDACTED]");
    // A BEGIN that does not form a header is skipped; the next one starts the block.
    EXPECT_EQ(redactSecrets("-----BEGIN rsa PRIVATE KEY----- -----BEGIN PRIVATE KEY-----x-----END EC PRIVATE KEY-----"),
              "-----BEGIN rsa PRIVATE KEY----- [REDACTED]");
}

TEST(SecretRedaction, KeyBlockAfterAnAssignmentIsNotLeft)
{
    // Redacting the assignment first would eat the BEGIN line and leave the key material.
    const std::string text =
        "GITHUB_APP_SECRET=\"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAx7\n-----END RSA PRIVATE KEY-----\"";
    const std::string out = redactSecrets(text);
    EXPECT_EQ(out, "GITHUB_APP_SECRET=\"[REDACTED]\"");
    EXPECT_EQ(out.find("MIIE"), std::string::npos);
}

TEST(SecretRedaction, TextAroundMatchesSurvivesByteExact)
{
    const std::string text = "Grüße 🎉 token=abcdefghij — naïve 日本語 sk-0123456789abcdefXYZ.";
    EXPECT_EQ(redactSecrets(text), "Grüße 🎉 [REDACTED] — naïve 日本語 [REDACTED].");
    EXPECT_EQ(redactSecrets("ünïcödé only"), "ünïcödé only");
}

TEST(SecretRedaction, InvalidUtf8BecomesReplacementCharacters)
{
    EXPECT_EQ(redactSecrets("a\xFF"
                            "b token=abcdefghij"),
              "a\xEF\xBF\xBD"
              "b [REDACTED]");
}

TEST(SecretRedaction, AgreesWithTheIcuPatterns)
{
    for (const char* text : {
             "api\u212Aey=abcdefgh",    // Kelvin sign
             "pa\u00DFword=abcdefghij", // sharp s folds to "ss"
             "PA\u1E9EWORD=abcdefghij",
             "\u017Fecret: abcdefghij",   // long s
             "token=abcdefg\u017F\u212A", // case closure of the value class
             "pass\u200bword=abcdefghij", // a format character breaks the name
             "token \t\u00a0\u3000:\u2028 'abcdefgh",
             "token\\\"=\\\"abcdefgh",
             "token\\\\\\\"=\\\\\\\"abcdefgh", // escaped twice, as in a tool's output inside a transcript line
             "token\\\\=abcdefgh",
             "token\\=abcdefgh",
             "api_-key=abcdefghij",
             "apikey=abcdefg",
             "tokentoken=abcdefghij",
             "sk-abcdefghijklmnopé",       // no boundary before é
             "sk-abcdefghijklmnop\u0301x", // combining mark after the run
             "xsk-abcdefghijklmnopq",
             "-sk-abcdefghijklmnopq-",
             "sk-sk-sk-sk-sk-sk-sk-sk-sk-abc",
             "_ghp_abcdefghijklmnopqrstu",
             "ghs_abcdefghijklmnopqrst_",
             "ghr_abcdefghijklmnopqrst!",
             "-----BEGIN  PRIVATE KEY----------END PRIVATE KEY-----",
             "-----BEGIN PRIVATE KEY-----END PRIVATE KEY-----",
             "-----BEGIN PRIVATE KEY----------END PRIVATE KEY----",
             "-----BEGIN A PRIVATE KEY-----\n-----END X-----\n-----END B PRIVATE KEY-----tail",
             "-----BEGIN PRIVATE KEY----- secret=abcdefghij -----END PRIVATE KEY----- secret=abcdefghij",
         }) {
        EXPECT_EQ(redactSecrets(text), referenceRedaction(text)) << text;
    }
}

TEST(SecretRedaction, AdversarialInputsComeOutRight)
{
    // Inputs that make a backtracking engine quadratic or deep; the results must still be exact.
    std::string begins;
    for (int i = 0; i < 4000; ++i)
        begins += "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n";
    EXPECT_EQ(redactSecrets(begins), begins);
    EXPECT_EQ(redactSecrets(begins + "-----END RSA PRIVATE KEY-----"), "[REDACTED]");

    const std::string longValue = "token=" + std::string(500000, 'a');
    EXPECT_EQ(redactSecrets(longValue + " x"), "[REDACTED] x");

    std::string names;
    for (int i = 0; i < 50000; ++i)
        names += "token    ";
    EXPECT_EQ(redactSecrets(names), names);

    const std::string spaces = "password" + std::string(200000, ' ') + ":" + std::string(200000, '\n') + "x";
    EXPECT_EQ(redactSecrets(spaces), spaces);

    std::string prefixes;
    for (int i = 0; i < 30000; ++i)
        prefixes += "sk-abcdefghijklmn ";
    EXPECT_EQ(redactSecrets(prefixes), prefixes);
}
