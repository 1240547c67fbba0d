#include "handoff/snippet.h"
#include "handoff/unicodetext.h"

#include <gtest/gtest.h>

#include <string>

using loomwatch::handoff::makeSnippet;
using loomwatch::handoff::prefixCharacters;
using loomwatch::handoff::toValidUtf8;

TEST(PrefixCharacters, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(prefixCharacters("abcdef", 3), "abc");
    EXPECT_EQ(prefixCharacters("abc", 10), "abc");
    EXPECT_EQ(prefixCharacters("abc", 0), "");
    EXPECT_EQ(prefixCharacters("a\r\nb", 2), "a\r\n"); // CR LF is one character
    // A combining mark belongs to the letter before it, also right after an ASCII run.
    EXPECT_EQ(prefixCharacters("abce\u0301f", 4), "abce\u0301");
    EXPECT_EQ(prefixCharacters("😀😀😀", 2), "😀😀");
    EXPECT_EQ(prefixCharacters("👩‍👩‍👧x", 1), "👩‍👩‍👧"); // ZWJ sequence
    EXPECT_EQ(prefixCharacters("🇩🇪🇫🇷🇮🇹", 2), "🇩🇪🇫🇷");                            // flags pair regional indicators
    EXPECT_EQ(prefixCharacters("日本語テキスト", 3), "日本語");
}

TEST(ToValidUtf8, ReplacesEachIllFormedSubpart)
{
    EXPECT_EQ(toValidUtf8("ok é"), "ok é");
    EXPECT_EQ(toValidUtf8("a\xC3"), "a\uFFFD"); // truncated sequence
    EXPECT_EQ(toValidUtf8("\xE2\x82"
                          "x\xFF"),
              "\uFFFDx\uFFFD");                                   // one per maximal subpart
    EXPECT_EQ(toValidUtf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD"); // surrogates are not UTF-8
}

TEST(MakeSnippet, RedactsCollapsesTrimsAndCuts)
{
    EXPECT_EQ(makeSnippet("  \n\tRun   the\r\n tests\u00a0\u2003now \n"), "Run the tests now");
    EXPECT_EQ(makeSnippet("deploy with token=abcdefghij please"), "deploy with [REDACTED] please");
    EXPECT_EQ(makeSnippet(" \n\t "), "");
    EXPECT_EQ(makeSnippet(""), "");
    // Redaction comes before the cut: a long secret near the end becomes the marker, not a stub.
    EXPECT_EQ(makeSnippet(std::string(149, 'x') + " password=" + std::string(40, 'p')),
              std::string(149, 'x') + " [REDACTED]");
}

TEST(MakeSnippet, CutsAtCharactersNotBytes)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "é";
    std::string expected;
    for (int i = 0; i < 160; ++i)
        expected += "é";
    EXPECT_EQ(makeSnippet(text), expected);
    // Decomposed: e + combining acute is one character of three bytes.
    std::string decomposed;
    for (int i = 0; i < 200; ++i)
        decomposed += "e\u0301";
    EXPECT_EQ(makeSnippet(decomposed), decomposed.substr(0, 160 * 3));
    // The 160th character keeps a combining mark that follows a long white-space run.
    const std::string longRun = std::string(159, 'a') + std::string(10000, ' ') + "b\u0301c";
    EXPECT_EQ(makeSnippet(longRun), std::string(159, 'a') + " ");
    EXPECT_EQ(makeSnippet(std::string(158, 'a') + std::string(10000, '\n') + "b\u0301c"),
              std::string(158, 'a') + " b\u0301");
}

TEST(MakeSnippet, LargeTextGivesTheSameExcerpt)
{
    std::string text = "   " + std::string(3000, ' ') + "start";
    for (int i = 0; i < 100000; ++i)
        text += " word\t\t";
    const std::string snippet = makeSnippet(text);
    EXPECT_EQ(snippet.substr(0, 10), "start word");
    EXPECT_EQ(snippet.size(), 160u);
    // A key block that starts inside the excerpt and ends far beyond it is still redacted.
    const std::string key =
        "see -----BEGIN PRIVATE KEY-----\n" + std::string(1 << 20, 'A') + "\n-----END PRIVATE KEY----- done";
    EXPECT_EQ(makeSnippet(key), "see [REDACTED] done");
}
