// The macro language run as a user's macro text, without a project: the values the first and
// third expressions leave in the result, and the warnings a failing run shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "macro/EvlInterp.h"
#include "platform/win/Resource.h"
#include "platform/win/Module.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/TempDir.h"

namespace {

// The error texts come from the resource library, as the program loads it.
struct Resources : ::testing::Environment {
    void SetUp() override {
        module = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(module, nullptr) << "the resource library is not beside the test program";
        AfxSetResourceHandle(module);
    }
    HMODULE module = nullptr;
};
const auto* const g_resources = ::testing::AddGlobalTestEnvironment(new Resources);

struct RecordingHost : CEvlPlatformHost {
    std::vector<std::u16string> warnings;
    std::u16string status;
    int escapeAt = 0;  // the poll that finds Escape pressed (0: never)
    int polls = 0;
    void WarningBox(const WCHAR* text) override { warnings.emplace_back(text); }
    void WarningBoxById(UINT id) override { warnings.push_back(u"#" + std::u16string(CStringNumber(id))); }
    void SetStatusBarText(const WCHAR* text) override { status = text ? text : u""; }
    BOOL EscapePressed() override { return ++polls == escapeAt; }
    static std::u16string CStringNumber(UINT id) {
        std::u16string s;
        for (char c : std::to_string(id)) s += static_cast<char16_t>(c);
        return s;
    }
};

struct Outcome {
    std::u16string result;
    std::vector<std::u16string> warnings;
};

Outcome RunMacro(const char16_t* text, RecordingHost* given = nullptr) {
    RecordingHost local;
    RecordingHost& host = given ? *given : local;
    WCHAR buffer[256];
    EvlRunRequest r;
    r.host = &host;
    r.text = text;
    r.result = buffer;
    r.capacity = 256;
    EXPECT_EQ(RunEvlText(r), 1);
    return {buffer, host.warnings};
}

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::u16string Nest(int depth) {
    std::u16string s;
    for (int i = 0; i < depth - 1; ++i) s += u"(+ 1 ";
    s += u"(+ 1 1)";
    for (int i = 0; i < depth - 1; ++i) s += u")";
    return s;
}

TEST(EvlLanguage, TextsGiveTheirValues) {
    struct Case {
        const char16_t* text;
        const char16_t* result;
    } cases[] = {
        // Literal types: 65535 word, 65536 dword, -1 long, 0xFFFF word; (/ -7 2) in long.
        {u"(format 65535 65536 -1 0xFFFF (/ -7 2) (% -7 2))", u"65535 65536 -1 65535 -3 -1 "},
        {u"(format 0x10000 'A' -0)", u"65536 65 0 "},
        {u"(+ 65535 1)", u"0 "},                      // word wraps at 16 bits
        {u"(- (dword d 0) 1)", u"4294967295 "},       // dword wraps at 32
        {u"(+ (int i 1) 65535)", u"0 "},              // int and word: the left operand's type
        {u"(< (int i -1) (dword d 1))", u"0 "},       // -1 widened to 0xFFFFFFFF
        {u"(do (int i 0) (= i 70000) i)", u"4464 "},  // a variable keeps its declared type
        {u"(if 0 1 2)", u"2 "},
        {u"(if 0 1)", u"NIL"},
        {u"(if (* 256 256) 1 0)", u"0 "},             // a word product of 65536 wraps to 0
        {u"(if (long l 65536) 1 0)", u"1 "},          // a long of 65536 counts with all its bits
        {u"(switch 2 1 10 2 20 3 30)", u"20 "},
        {u"(switch 9 1 10 2 20)", u"NIL"},
        {u"(do (int i 0) (int n 0) (while (< i 5) (do (++ i) (+= n i))) n)", u"15 "},
        {u"(do (string s \"a;b\") s)", u"a;b"},       // ";" inside a string is no comment
        {u"(format \"(\" 1)", u"(1 "},                // nor does "(" hold the reader open
        {u"(do (long x 5)\n   (undef x) (long x 6) x)", u"6 "},
        {u"(== TIMEBASE 960)", u"1 "},
        {u"(&& 0 (long side 1))", u"0 "},             // no short cut: both are evaluated
        {u"(+ 1\n; a comment line\n  2)", u"3 "},
        {u"; a comment line\r\n\t\t(+ 1 2)", u"3 "},  // an indented line after a comment
        {u"(do\r\n; from here\r\n\t(+ 1 2)\r\n\t(+ 3 4)\r\n; to here\r\n)", u"7 "},  // as a recording writes
    };
    for (const Case& c : cases) {
        const Outcome o = RunMacro(c.text);
        EXPECT_EQ(Narrow(o.result), Narrow(c.result)) << Narrow(c.text);
        EXPECT_TRUE(o.warnings.empty()) << Narrow(c.text) << ": " << (o.warnings.empty() ? "" : Narrow(o.warnings[0]));
    }
}

TEST(EvlLanguage, ErrorsReportTheirNumberAndDetail) {
    const std::u16string nest33 = Nest(33), nest32 = Nest(32), items255 = [] {
        std::u16string s = u"(do";
        for (int i = 0; i < 254; ++i) s += u" 1";
        return s + u")";
    }();
    struct Case {
        std::u16string text;
        const char* report;  // the start of the warning
    } cases[] = {
        {u"(/ 1 0)", "EVL Error 002:\n  Division by zero."},
        {u"(% (long l 5) 0)", "EVL Error 002:"},
        {nest33, "EVL Error 012:\n  Expressions are nested too deeply.\n(+ 1 1)"},
        {u"(+ 1)", "EVL Error 003:\n  Wrong number of arguments.\n+"},
        {u"(if 1)", "EVL Error 003:"},
        {u"(if 1 2 3 4)", "EVL Error 003:"},
        {u"(frobnicate 1)", "EVL Error 004:\n  Unknown keyword.\nfrobnicate"},
        {u"(message undeclared)", "EVL Error 001:\n  A value cannot be read.\nundeclared"},
        {u"(= TRUE 0)", "EVL Error 006:"},
        {u"(= nobody 1)", "EVL Error 005:"},
        {u"(do (int a) (int a))", "EVL Error 011:"},
        {u"(undef nobody)", "EVL Error 020:"},
        {u"(= NIL 1)", "EVL Error 010:"},
        {u"(+ \"a\" 1)", "EVL Error 010:"},
        {u"(error \"my text\")", "\"my text\""},
        {u"(exit)", "EVL Error 021:"},
        {u"(random 5 4)", "EVL Error 014:"},  // an empty range has no value
        {u"(include \"/nonexistent/none.evl\")", "EVL Error 023:"},
        {u"(do (int x 0) (getInt x \"p\" 1 10))", "EVL Error 018:"},  // a host with no prompt dialog says so
        {u"1\n(+= Note.Key 12)\n2", "EVL Error 018:"},  // a per-event body needs a project
        {u"(index)", "EVL Error 015:\n  Only allowed while each event is processed.\n(index)"},
        {u"(delete)", "EVL Error 015:"},
        {u"(EditTranspose40 12 0)", "EVL Error 024:\n  This command is not available now.\nEditTranspose40"},
        {u"(EditTranspose40)", "EVL Error 024:"},  // no main window to run it from
        // Calls into outside libraries are not offered: the keyword is known and has nothing to run.
        {u"(DLL \"libc.so.6\" \"abs\" -5)", "EVL Error 018:\n  This keyword has nothing to run.\nDLL"},
        {u"(FileExtract)", "EVL Error 004:\n  Unknown keyword.\nFileExtract"},  // a word that would do nothing
    };
    for (const Case& c : cases) {
        const Outcome o = RunMacro(c.text.c_str());
        EXPECT_EQ(Narrow(o.result), "#ERROR#") << Narrow(c.text);
        ASSERT_EQ(o.warnings.size(), 1u) << Narrow(c.text);
        EXPECT_EQ(Narrow(o.warnings[0]).rfind(c.report, 0), 0u) << Narrow(c.text) << " gave " << Narrow(o.warnings[0]);
    }
    // One level less runs, and a list of 255 items is accepted where 256 are refused.
    EXPECT_EQ(Narrow(RunMacro(nest32.c_str()).result), "33 ");
    EXPECT_EQ(Narrow(RunMacro(items255.c_str()).result), "1 ");
    const Outcome tooMany = RunMacro((items255.substr(0, items255.size() - 1) + u" 1)").c_str());
    ASSERT_EQ(tooMany.warnings.size(), 1u);
    EXPECT_EQ(Narrow(tooMany.warnings[0]).rfind("EVL Error 009:", 0), 0u);
}

TEST(EvlLanguage, TheReaderWarnsOfEmptyAndUnbalancedTexts) {
    struct Case {
        const char16_t* text;
        const char* warning;
    } cases[] = {
        {u"", "#16983"},
        {u"  \n ; only a comment\n", "#16983"},
        {u"(+ 1 2", "#16990"},
        {u"(do\n(+ 1 2))", "EVL Error 004:"},  // joined without a blank: "do(+"
    };
    for (const Case& c : cases) {
        const Outcome o = RunMacro(c.text);
        ASSERT_EQ(o.warnings.size(), 1u) << Narrow(c.text);
        EXPECT_EQ(Narrow(o.warnings[0]).rfind(c.warning, 0), 0u) << Narrow(o.warnings[0]);
    }
    EXPECT_EQ(Narrow(RunMacro(u"(do\n\t(+ 1 2))").result), "3 ");
}

TEST(EvlLanguage, RandomStaysInsideWideRanges) {
    struct Case {
        const char16_t* text;
        long long low, high;
    } cases[] = {
        {u"(random 1 6)", 1, 6},
        {u"(random 0 100000)", 0, 100000},
        {u"(random -2000000000 2000000000)", -2000000000LL, 2000000000LL},
        {u"(random 7 7)", 7, 7},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 200; ++i) {
            const Outcome o = RunMacro(c.text);
            ASSERT_TRUE(o.warnings.empty()) << Narrow(c.text);
            const long long v = std::stoll(Narrow(o.result));
            ASSERT_GE(v, c.low) << Narrow(c.text);
            ASSERT_LE(v, c.high) << Narrow(c.text);
        }
    }
}

TEST(EvlLanguage, EscapeAsksAndOkGoesOn) {
    // OK: the loop runs to its end; Cancel: error 022.
    const char16_t* loop = u"(do (long i 0) (while (< i 1000) (++ i)) i)";
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDOK);
    RecordingHost host;
    host.escapeAt = 50;
    EXPECT_EQ(Narrow(RunMacro(loop, &host).result), "1000 ");
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_EQ(MessageBoxLog()[0].answer, IDOK);

    MessageBoxScriptAnswer(IDCANCEL);
    RecordingHost cancelled;
    cancelled.escapeAt = 50;
    const Outcome o = RunMacro(loop, &cancelled);
    EXPECT_EQ(Narrow(o.result), "#ERROR#");
    ASSERT_EQ(o.warnings.size(), 1u);
    EXPECT_EQ(Narrow(o.warnings[0]).rfind("EVL Error 022:", 0), 0u);
    MessageBoxClearScript();
}

TEST(EvlLanguage, PauseShowsItsTextAndCancelStops) {
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDOK);
    EXPECT_EQ(Narrow(RunMacro(u"(do (pause \"n=\" (+ 2 3)) 7)").result), "7 ");
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_EQ(Narrow(MessageBoxLog()[0].text), "n=5 ");
    MessageBoxScriptAnswer(IDCANCEL);
    EXPECT_EQ(Narrow(RunMacro(u"(do (pause 1) 7)").result), "#ERROR#");
    MessageBoxClearScript();
}

TEST(EvlLanguage, AReturnedVariableKeepsAll32Bits) {
    RecordingHost host;
    WCHAR buffer[64];
    LONG value = 70000;
    EvlRunRequest r;
    r.host = &host;
    r.text = u"(do (+= v 1) v)";
    r.result = buffer;
    r.capacity = 64;
    r.variableName = u"v";
    r.variable = &value;
    EXPECT_EQ(RunEvlText(r), 1);
    EXPECT_EQ(Narrow(buffer), "70001 ");
    EXPECT_EQ(value, 70001);
}

// An included file runs in the macro's scope; one that includes itself ends at the nesting
// limit instead of running forever, and one that is not text is refused.
TEST(EvlLanguage, IncludedFilesRunAndSelfInclusionEnds) {
    talvotest::TempDir dir;
    const std::string lib = dir.file("lib.evl"), self = dir.file("self.evl"), binary = dir.file("binary.evl");
    std::ofstream(lib) << "(long fromLib 41)\n(++ fromLib)\n";
    std::ofstream(self) << "(include \"" << self << "\")\n";
    std::ofstream(binary, std::ios::binary) << "(long x\x81)\n";
    const auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    EXPECT_EQ(Narrow(RunMacro((u"(do (include \"" + wide(lib) + u"\") fromLib)").c_str()).result), "42 ");
    const Outcome looped = RunMacro((u"(include \"" + wide(self) + u"\")").c_str());
    ASSERT_EQ(looped.warnings.size(), 1u);
    EXPECT_EQ(Narrow(looped.warnings[0]).rfind("EVL Error 012:", 0), 0u) << Narrow(looped.warnings[0]);
    const Outcome refused = RunMacro((u"(include \"" + wide(binary) + u"\")").c_str());
    ASSERT_EQ(refused.warnings.size(), 1u);
    EXPECT_EQ(Narrow(refused.warnings[0]).rfind("EVL Error 023:", 0), 0u) << Narrow(refused.warnings[0]);
}

TEST(EvlLanguage, MacroFilesRefuseBytesTheCodePageLacks) {
    CString text;
    EXPECT_TRUE(EvlDecodeMacroFile("(message \"caf\xE9\")", 16, &text));
    EXPECT_EQ(text.GetLength(), 16);
    EXPECT_EQ(text[13], u'\u00E9');
    EXPECT_FALSE(EvlDecodeMacroFile("(do \x81)", 6, &text));
    EXPECT_FALSE(EvlDecodeMacroFile("(do\0 1)", 7, &text));
}

// A host with two open outputs that keeps what each was sent, and a prompt that answers as told.
struct OutputsHost : RecordingHost {
    std::vector<std::pair<LONG, std::vector<BYTE>>> sent;
    int answer = IDOK;
    LONG typed = 0;
    std::vector<std::u16string> prompts;
    LONG GetMidiOutCount() override { return 2; }
    BOOL SendMidi(LONG port, const BYTE* bytes, DWORD size) override {
        if (port < 0 || port >= 2) return FALSE;
        sent.push_back({port, std::vector<BYTE>(bytes, bytes + size)});
        return TRUE;
    }
    int PromptValue(int, const WCHAR* caption, const WCHAR* prompt, LONG* value, LONG, LONG, IEvlDocument*) override {
        prompts.push_back(std::u16string(caption) + u"|" + prompt);
        if (answer == IDOK) *value = typed;
        return answer;
    }
};

std::string Hex(const std::vector<std::pair<LONG, std::vector<BYTE>>>& sent) {
    std::string out;
    for (const auto& [port, bytes] : sent) {
        out += std::to_string(port) + ":";
        char b[4];
        for (BYTE x : bytes) out += (std::snprintf(b, sizeof b, "%02x", x), b);
        out += " ";
    }
    return out;
}

TEST(EvlLanguage, SendMidiBuildsEachKindOfMessage) {
    struct Case {
        const char16_t* text;
        std::string sent;    // port:bytes, in order
        const char* report;  // the start of the warning; null: none
    } cases[] = {
        {u"(sendMIDI 1 3 NOTE 60 100)", "1:933c64 ", nullptr},
        {u"(sendMIDI 0 15 KEYAFT 1 2)", "0:af0102 ", nullptr},
        {u"(sendMIDI 0 2 PATCH 5)", "0:c205 ", nullptr},
        {u"(sendMIDI 1 0 CHANAFT 127)", "1:d07f ", nullptr},
        {u"(sendMIDI 0 0 WHEEL -8192)", "0:e00000 ", nullptr},
        {u"(sendMIDI 0 0 WHEEL 0)", "0:e00040 ", nullptr},
        {u"(sendMIDI 0 0 WHEEL 8191)", "0:e07f7f ", nullptr},
        {u"(sendMIDI -1 4 0x1B0 7 1)", "0:b40701 1:b40701 ", nullptr},  // only the kind's low byte counts
        {u"(sendMIDI 0 -1 CONTROL 7 1)", [] {
             std::string s;
             char b[16];
             for (int c = 0; c < 16; ++c) s += (std::snprintf(b, sizeof b, "0:b%x0701 ", c), b);
             return s;
         }(), nullptr},
        {u"(sendMIDI 0 0 SYSX 0x41 0x10 0x42 0x12)", "0:f041104212f7 ", nullptr},
        {u"(sendMIDI 0 0 SYSX 0xF0 0x41 0xF7)", "0:f041f7 ", nullptr},  // framing given is not doubled
        {u"(sendMIDI -1 -1 0xF0 1)", "0:f001f7 1:f001f7 ", nullptr},   // the channel is ignored
        {u"(sendMIDI 5 0 CONTROL 7 1)", "", nullptr},                  // a port with no device
        {u"(sendMIDI 0 0 SYSX 0x41 0x90 0x12)", "", "EVL Error 014:"},
        {u"(sendMIDI 0 0 SYSX 256)", "", "EVL Error 014:"},
        {u"(sendMIDI 0 0 PATCH 1 2)", "", "EVL Error 003:"},
        {u"(sendMIDI 0 0 NOTE 60)", "", "EVL Error 003:"},
        {u"(sendMIDI 0 0 TEXT 1)", "", "EVL Error 014:"},
        {u"(sendMIDI 0 16 NOTE 60 1)", "", "EVL Error 014:"},
        {u"(sendMIDI 0 0 NOTE 128 1)", "", "EVL Error 014:"},
        {u"(sendMIDI 0 0)", "", "EVL Error 003:"},
    };
    for (const Case& c : cases) {
        OutputsHost host;
        const Outcome o = RunMacro(c.text, &host);
        EXPECT_EQ(Hex(host.sent), c.sent) << Narrow(c.text);
        if (!c.report) {
            EXPECT_EQ(Narrow(o.result), "1 ") << Narrow(c.text);
            EXPECT_TRUE(o.warnings.empty()) << Narrow(c.text) << " warned " << Narrow(o.warnings[0]);
        } else {
            ASSERT_EQ(o.warnings.size(), 1u) << Narrow(c.text);
            EXPECT_EQ(Narrow(o.warnings[0]).rfind(c.report, 0), 0u) << Narrow(c.text) << " gave " << Narrow(o.warnings[0]);
        }
    }
}

TEST(EvlLanguage, PromptsBindTheAnswerOrCancelTheRun) {
    struct Case {
        const char16_t* text;
        int answer;
        LONG typed;
        const char* result;
    } cases[] = {
        {u"(do (int k 3) (getInt k \"Key\" -5 10) k)", IDOK, -4, "-4 "},
        {u"(do (long k 3) (getInt k \"Key\" -5 10))", IDOK, 7, "7 "},
        {u"(do (word w 3) (getWord w \"Key\" 0 60000) w)", IDOK, 60000, "60000 "},
        // A time past 16 bits comes back whole, into a dword and into a long alike.
        {u"(do (dword t 0) (getTime t \"At\") t)", IDOK, 100000, "100000 "},
        {u"(do (long t 0) (getTime t \"At\") t)", IDOK, 100000, "100000 "},
        {u"(do (int k 3) (getInt k \"Key\" -5 10) k)", IDCANCEL, 0, "#ERROR#"},
    };
    for (const Case& c : cases) {
        OutputsHost host;
        host.answer = c.answer;
        host.typed = c.typed;
        const Outcome o = RunMacro(c.text, &host);
        EXPECT_EQ(Narrow(o.result), c.result) << Narrow(c.text);
    }
    OutputsHost host;
    host.answer = IDCANCEL;
    const Outcome cancelled = RunMacro(u"(do (int k 3) (getInt k (format \"Key \" 2) 1 10))", &host);
    ASSERT_EQ(cancelled.warnings.size(), 1u);
    EXPECT_EQ(Narrow(cancelled.warnings[0]).rfind("EVL Error 022:", 0), 0u) << Narrow(cancelled.warnings[0]);
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(Narrow(host.prompts[0]), "EVL|Key 2 ");
}

}  // namespace
