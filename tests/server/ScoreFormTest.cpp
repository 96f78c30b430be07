/*
 * Checks the standalone helpers behind score forms and settings: score text parsing, item totals
 * and their scale, HTML escaping, UTF-8 checks, random keys and the [web] settings. The settings
 * test writes a temporary ini made of the shipped settings up to [web], followed by the [web]
 * section under test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "web/server/Html.h"
#include "web/server/ScoreForm.h"
#include "web/server/ServerConfig.h"

namespace corvane::webserver {
namespace {

// Only unsigned decimals with digits on both sides of any point pass, surrounding spaces are
// allowed, and 100 is the ceiling here. Signs, exponents, fullwidth digits, hex and nan all fail.
TEST(ScoreForm, AcceptsPlainNumbersFromZeroToTheMaximumOnly) {
    const struct {
        const char *text;
        bool ok;
    } cases[] = {{"85", true},      {"0", true},     {" 8.5 ", true}, {"100", true},
                 {"100.01", false}, {"-1", false},   {"+5", false},   {"1e2", false},
                 {"1e999", false},  {"8.", false},   {".5", false},   {"8..5", false},
                 {"", false},       {"８５", false}, {"0x10", false}, {"nan", false}};
    for (const auto &c : cases) {
        EXPECT_EQ(CheckScore(c.text, "总分").ok(), c.ok) << c.text;
    }
}

TEST(ScoreForm, TotalFollowsTheTallysScaleRule) {
    const std::vector<FormItem> items{{"综合分析", 40}, {"言语表达", 60}};
    // Weights 40 and 60 turn 8 and 9 into 3.2 and 5.4; their sum, scaled by 10, is 86. The
    // expected value is computed in float so that it matches exactly.
    EXPECT_DOUBLE_EQ(ItemTotal(items, {8, 9}), static_cast<double>(10.0F * (3.2F + 5.4F)));
    EXPECT_EQ(ScaleFactor({10, 10}), 10) << "exactly 10 stays ten-point";
    // A score above 10 makes the set hundred-point with factor 1, so 85×0.4 + 90×0.6 = 88.
    EXPECT_EQ(ScaleFactor({85, 9}), 1);
    EXPECT_NEAR(ItemTotal(items, {85, 90}), 88.0, 1e-4);
    EXPECT_EQ(ScoreString("86.00", {"8", "9"}), "86.00/8/9");
}

TEST(ServerText, EscapingAndUtf8Checks) {
    EXPECT_EQ(EscapeHtml("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_TRUE(ValidText("评委 1\n"));
    // Rejected are a lone 0xFF byte, an overlong two-byte form, a UTF-16 surrogate, a truncated
    // three-byte sequence and a control character, while the newline above passes.
    for (const char *bad : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE8\xAF", "a\x01"}) {
        EXPECT_FALSE(ValidText(bad)) << bad;
    }
    // 32 random bytes give 64 hex digits, and two draws differ.
    EXPECT_EQ(RandomHex(32).size(), 64u);
    EXPECT_NE(RandomHex(32), RandomHex(32));
}

TEST(ServerSettings, TheDisplayTakesAKeyUnlessPublicAndLoopbackGetsNoCode) {
    test::TempDir dir;
    std::stringstream base;
    base << std::ifstream(test::SettingsPath()).rdbuf();
    // Keeps only the text before [web], so each load gets the real security settings with a [web]
    // section of its own.
    const std::string security = base.str().substr(0, base.str().find("[web]"));
    const auto load = [&](const std::string &web) {
        const std::string ini = dir.file("Corvane.ini");
        std::ofstream(ini) << security << "\n[web]\n" << web;
        return LoadServerConfig(ini, dir.path().string() + "/");
    };
    auto on = load("display=on\n");
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_TRUE(on->display);
    EXPECT_EQ(on->displayKey.size(), 32u);
    EXPECT_NE(load("display=on\n")->displayKey, on->displayKey) << "a new key at every start";
    EXPECT_EQ(load("display=on\ndisplay_key=Room3Screen2024xyz\n")->displayKey,
              "Room3Screen2024xyz");
    EXPECT_FALSE(load("display=on\ndisplay_key=short\n").ok());
    EXPECT_FALSE(load("display=on\ndisplay_key=with spaces and more text\n").ok());
    auto open = load("display=public\n");
    ASSERT_TRUE(open.ok());
    EXPECT_TRUE(open->display);
    EXPECT_EQ(open->displayKey, "");
    EXPECT_FALSE(load("display=off\n")->display);

    // Any 127.x address, localhost and ::1 count as loopback, even with a path and query, while
    // private LAN addresses count as reachable.
    for (const char *url : {"http://127.0.0.1:8080/", "https://localhost:8443/", "http://[::1]:80/",
                            "http://127.1.2.3:8080/display?key=ab"}) {
        EXPECT_FALSE(ReachableFromOtherDevices(url)) << url;
    }
    for (const char *url : {"http://192.168.1.20:8080/", "https://10.0.0.127:8443/"}) {
        EXPECT_TRUE(ReachableFromOtherDevices(url)) << url;
    }
}

}  // namespace
}  // namespace corvane::webserver
