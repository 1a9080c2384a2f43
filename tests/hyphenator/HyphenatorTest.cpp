#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hyphenator/Lists.h"
#include "hyphenator/Lookup.h"
#include "tests/support/RunTool.h"

namespace {

// The library as the lyrics view binds it: loaded from its file, its functions found by name.
struct Library {
    void* handle = nullptr;
    int (*version)(int*, int*, int*) = nullptr;
    int (*open)() = nullptr;
    int (*close)() = nullptr;
    int (*hyphenate)(const char*, char*, int) = nullptr;

    template <typename Fn>
    void Bind(Fn& fn, const char* name) {
        void* found = dlsym(handle, name);
        if (found) std::memcpy(&fn, &found, sizeof fn);
    }
    Library() {
        handle = dlopen(TALVO_HYPHENATOR, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        Bind(version, "HyphenGetVersion");
        Bind(open, "HyphenOpen");
        Bind(close, "HyphenClose");
        Bind(hyphenate, "HyphenateWord");
    }
};

Library& Lib() {
    static Library library;
    return library;
}

class Hyphenator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Lib().handle, nullptr) << dlerror();
        ASSERT_TRUE(Lib().version && Lib().open && Lib().close && Lib().hyphenate);
        Lib().close();  // every test starts closed
    }
    void TearDown() override { Lib().close(); }

    // The code, and what the output then holds ("<untouched>" when the call wrote nothing).
    static std::pair<int, std::string> Run(const std::string& word, int size) {
        std::vector<char> out(size > 0 ? size : 1, '#');
        const int code = Lib().hyphenate(word.c_str(), out.data(), size);
        if (std::all_of(out.begin(), out.end(), [](char c) { return c == '#'; })) return {code, "<untouched>"};
        return {code, std::string(out.data())};
    }
};

std::string Plain(const std::string& line) {
    std::string p;
    for (char c : line) {
        if (c != '-') p += c;
    }
    return p;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(hyphenator::LowerAscii(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> ListLines(int index) {
    std::vector<std::string> lines;
    const std::string text(hyphenator::kLists[index], std::stoul(hyphenator::kListBounds[index]));
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST_F(Hyphenator, TheProbeAnswersTheLyricsViewsWordsAsTheLibraryIsLoaded) {
    const auto lines = talvotest::ToolLines(std::string(TALVO_HYPHEN_PROBE) + " Singing A co-op 9lives");
    EXPECT_EQ(lines, (std::vector<std::string>{"5 Sing-ing", "6", "6", "6 9lives"}));
}

TEST_F(Hyphenator, VersionOpenAndCloseAnswerTheirCodes) {
    int major = 0, minor = 0, build = -1;
    EXPECT_EQ(Lib().version(&major, &minor, &build), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 0);
    EXPECT_EQ(Lib().close(), 1);
    EXPECT_EQ(Lib().open(), 0);
    EXPECT_EQ(Lib().open(), 2);
    EXPECT_EQ(Lib().close(), 0);
    EXPECT_EQ(Lib().close(), 1);
}

TEST_F(Hyphenator, EachWordGetsItsResultCode) {
    EXPECT_EQ(Run("Singing", 64), std::make_pair(1, std::string("<untouched>")));  // not open
    ASSERT_EQ(Lib().open(), 0);
    struct Case {
        const char* word;
        int size;
        int code;
        const char* output;
    };
    const Case cases[] = {
        {"Singing", 64, 5, "Sing-ing"},
        {"singing", 64, 5, "sing-ing"},
        {"SINGING", 64, 5, "Sing-ing"},  // the query's first character, then the list's line
        {"Singing", 7, 4, "<untouched>"},  // the word and its zero need 8
        {"Singing", 8, 4, "<untouched>"},  // the word fits, its hyphenated form does not
        {"Singing", 9, 5, "Sing-ing"},
        {"A", 64, 6, "<untouched>"},
        {"co-op", 64, 6, "<untouched>"},
        {"9lives", 64, 6, "9lives"},
        {"9lives", 6, 4, "<untouched>"},
        {"'tis", 64, 6, "'tis"},
        {"Xqzvbnm", 64, 6, "Xqzvbnm"},  // not listed: a copy
        {"", 64, 6, ""},
        {"Singing", 0, 4, "<untouched>"},
        {"Singing", 1, 4, "<untouched>"},
        {"Singing", -5, 4, "<untouched>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.word, c.size), std::make_pair(c.code, std::string(c.output)))
            << c.word << " into " << c.size << " bytes";
    }
    EXPECT_EQ(Lib().hyphenate(nullptr, nullptr, 10), 4);
}

// Every line of every list is found and answered with a line of the same word.
TEST_F(Hyphenator, EveryWordOfEveryListIsFound) {
    ASSERT_EQ(Lib().open(), 0);
    size_t words = 0;
    for (int index = 0; index < 26; ++index) {
        const std::vector<std::string> lines = ListLines(index);
        ASSERT_FALSE(lines.empty()) << static_cast<char>('A' + index);
        std::map<std::string, std::set<std::string>> byWord;
        for (const std::string& line : lines) byWord[Lower(Plain(line))].insert(line);
        for (size_t i = 0; i < lines.size(); ++i) {
            // Queries alternate the initial's case: the lists ignore it.
            const char initial = static_cast<char>((i % 2 ? 'a' : 'A') + index);
            const std::string query = initial + Plain(lines[i]);
            char out[128];
            ASSERT_EQ(Lib().hyphenate(query.c_str(), out, sizeof out), 5) << query;
            ASSERT_EQ(out[0], initial);
            const auto& forms = byWord[Lower(Plain(lines[i]))];
            ASSERT_TRUE(forms.count(out + 1)) << query << " gave " << out;
            ++words;
        }
    }
    EXPECT_GT(words, 50000u);
}

TEST(HyphenLists, LinesAreShortSortedAndHyphenatedAtBreaksOnly) {
    for (int index = 0; index < 26; ++index) {
        const std::vector<std::string> lines = ListLines(index);
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_LE(lines[i].size(), 62u) << lines[i];
            ASSERT_EQ(lines[i].find_first_of("\r\n"), std::string::npos);
            ASSERT_EQ(lines[i].find("--"), std::string::npos) << lines[i];
            if (i > 0) {
                ASSERT_LE(hyphenator::CompareNoCase(Plain(lines[i - 1]).c_str(), Plain(lines[i]).c_str()), 0)
                    << lines[i - 1] << " before " << lines[i];
            }
        }
    }
}

// A list held in a buffer of exactly its bound (so a read past it is caught): every line is found
// whichever byte the bisection probes (a line feed, byte 0), and missing words end the search.
TEST(HyphenSearch, ProbesFindLinesFromAnyByteAndStopAtTheStart) {
    struct Fixture {
        const char* text;
        std::vector<std::string> found;
        std::vector<std::string> missing;
    };
    const Fixture fixtures[] = {
        {"a\r\nb\r\nc\r\n", {"Xa", "xB", "Xc"}, {"X", "X0", "Xab", "Xbb", "Xd", "Xzzzz"}},
        {"en-ter\r\n-ing\r\nzo-o\r\n", {"Xing", "Xenter", "XZOO"}, {"X-ing", "Xen", "Xzoo2", "X!"}},
        {"only\r\n", {"Xonly"}, {"Xa", "Xz", "Xonl", "Xonlyy"}},
    };
    for (const Fixture& f : fixtures) {
        const std::vector<char> list(f.text, f.text + std::strlen(f.text));
        hyphenator::LookupBuffers work;
        for (const std::string& q : f.found) {
            EXPECT_TRUE(hyphenator::SearchList(list.data(), static_cast<uint32_t>(list.size()), q.c_str(), work))
                << q << " in " << f.text;
            EXPECT_EQ(hyphenator::CompareNoCase(work.plain, q.c_str()), 0);
        }
        for (const std::string& q : f.missing) {
            EXPECT_FALSE(hyphenator::SearchList(list.data(), static_cast<uint32_t>(list.size()), q.c_str(), work))
                << q << " in " << f.text;
        }
    }
    // A line with no line end at the bound, and a bound of nothing.
    const std::vector<char> cut = {'a', 'b', '\r', '\n', 'c', 'd'};
    hyphenator::LookupBuffers work;
    EXPECT_TRUE(hyphenator::SearchList(cut.data(), 6, "xcd", work));
    EXPECT_STREQ(work.hyphenated, "xcd");
    EXPECT_FALSE(hyphenator::SearchList(cut.data(), 0, "xab", work));
}

// Queries from outside: lengths either side of the work buffers, bytes above 127, hyphens,
// output buffers of exactly the size given.
TEST_F(Hyphenator, OutsideWordsNeverReachPastABuffer) {
    ASSERT_EQ(Lib().open(), 0);
    for (size_t length : {1u, 2u, 126u, 127u, 128u, 129u, 300u}) {
        for (char fill : {'a', '\xe9', '-'}) {
            std::string word(length, fill);
            word[0] = 'S';
            std::vector<char> out(length + 1);
            const int code = Lib().hyphenate(word.c_str(), out.data(), static_cast<int>(out.size()));
            EXPECT_EQ(code, 6) << length << " of " << int(fill);
            if (length > 1 && fill != '-') {
                EXPECT_EQ(std::string(out.data()), word);
            }
            std::vector<char> tight(length);
            EXPECT_EQ(Lib().hyphenate(word.c_str(), tight.data(), static_cast<int>(tight.size())), 4);
        }
    }
    // A listed word with a long tail is not found, however long the tail.
    const std::string longer = "Singing" + std::string(200, 'x');
    std::vector<char> out(longer.size() + 1);
    EXPECT_EQ(Lib().hyphenate(longer.c_str(), out.data(), static_cast<int>(out.size())), 6);
}

#ifndef NDEBUG
TEST_F(Hyphenator, ACallFromAnotherThreadThanTheOpenersIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Lib().open();
            std::thread other([] {
                char out[32];
                Lib().hyphenate("Singing", out, sizeof out);
            });
            other.join();
        },
        "");
}
#endif

}  // namespace
