// The hyphenation library's binding: only a library file inside the installation's folder is
// loaded, whatever the setting names; an older library or one without the word export is refused;
// words go through the library with separate input and output buffers, the result bounded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "app/views/lyrics/HyphenatorBinding.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void Copy(const std::string& from, const std::string& to) {
    ASSERT_TRUE(talvotest::RunTool("cp '" + from + "' '" + to + "'").Ok()) << from;
}

TEST(HyphenatorBinding, OnlyAGoodLibraryInsideTheInstallationFolderIsBound) {
    talvotest::TempDir install, outside;
    Copy(TALVO_HYPHENATOR, install.file("libhyphenator.so"));
    Copy(TALVO_HYPHENATOR, outside.file("libhyphenator.so"));
    Copy(TALVO_FAKE_HYPHENATOR_OLD, install.file("libold.so"));
    Copy(TALVO_FAKE_HYPHENATOR_NOWORD, install.file("libnoword.so"));
    ASSERT_EQ(symlink(outside.file("libhyphenator.so").c_str(), install.file("liblink.so").c_str()), 0);
    const std::string home = install.path();
    const struct {
        const char* what;
        std::string setting;
        bool bound;
    } cases[] = {
        {"the library by its full path inside", install.file("libhyphenator.so"), true},
        {"nothing set", "", false},
        {"a file that is not there", install.file("libmissing.so"), false},
        {"the same library outside", outside.file("libhyphenator.so"), false},
        {"a way out of the folder", home + "/../" + outside.path().substr(outside.path().rfind('/') + 1) +
                                        "/libhyphenator.so", false},
        {"a link inside to a library outside", install.file("liblink.so"), false},
        {"a system library by its bare name", "libm.so.6", false},
        {"version 1.0.7", install.file("libold.so"), false},
        {"no word export", install.file("libnoword.so"), false},
    };
    for (const auto& c : cases) {
        for (BOOL open : {FALSE, TRUE}) {
            HyphenatorBinding binding;
            const BOOL bound = LoadHyphenator(W(c.setting).c_str(), home, open, &binding);
            EXPECT_EQ(bound != FALSE, c.bound) << c.what;
            EXPECT_EQ(binding.module != nullptr, c.bound) << c.what << ": a refused library is not kept loaded";
            if (bound) {
                char out[64] = {};
                binding.hyphenate("Singing", out, sizeof out);
                if (open) {
                    EXPECT_STREQ(out, "Sing-ing") << c.what;
                }
            }
            FreeHyphenator(&binding);
            EXPECT_EQ(binding.module, nullptr);
        }
    }
}

// A library that reads its input while it writes its output: the word must come in through its own
// buffer, or the breaks it puts in shift the letters it has still to read.
int ShiftingHyphenator(const char* word, char* output, int size) {
    int w = 0;
    for (int r = 0; word[r] && w + 2 < size; ++r) {
        output[w++] = word[r];
        if (r == 3) output[w++] = '-';
    }
    output[w] = 0;
    return 5;
}

TEST(HyphenatorBinding, WordsGoInAndComeOutThroughSeparateBuffers) {
    const struct {
        std::u16string text, hyphenated;
    } cases[] = {
        {u"Singing", u"Sing-ing"},
        {u"Singing, dancing.\r\nWalking", u"Sing-ing, danc-ing.\r\nWalk-ing"},
        {u"a be", u"a be"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        std::u16string out;
        ASSERT_TRUE(HyphenateText(ShiftingHyphenator, c.text, 8192, &out));
        EXPECT_EQ(out, c.hyphenated);
    }
    // A result that would reach the edit's size changes nothing.
    std::u16string big;
    for (int i = 0; i < 1700; ++i) big += u"Sing ";
    std::u16string out = u"kept";
    EXPECT_FALSE(HyphenateText(ShiftingHyphenator, big, 8192, &out));
    EXPECT_EQ(out, u"kept");
}

}  // namespace
