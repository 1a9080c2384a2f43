// The librarian's dump-request macros, worked by hand from the bytes a device expects, its text
// size limit at the edge (a bank of 10531 bytes fits the edit field, 10532 does not), and the
// bank filled from a file: a bad file leaves the bank as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/views/sysx/SysxText.h"
#include "platform/mfc/File.h"
#include "seqengine/SysxBank.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<BYTE>;

struct MacroCase {
    const char16_t* text;
    std::vector<LONG> answers;  // what the user types at each FD / FE prompt, in order
    SysxMacroStatus status;
    Bytes bytes;
    int errorAt;  // for BadChar
};

TEST(SysxMacro, TextsGiveTheRequestBytes) {
    const MacroCase cases[] = {
        {u"F0 7E 7F 06 01 F7", {}, SysxMacroStatus::Ok, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0},
        // FC ORs the next two values: 20 with the prompt's 3 - 1.
        {u"F0 43 FC 20 FD 00 F7 ; a bulk request", {3}, SysxMacroStatus::Ok, {0xF0, 0x43, 0x22, 0x00, 0xF7}, 0},
        {u"F0 7E FE 06 01 F7", {127}, SysxMacroStatus::Ok, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0},
        {u"F0 FD F7", {1}, SysxMacroStatus::Ok, {0xF0, 0x00, 0xF7}, 0},
        {u"F0 FD F7", {128}, SysxMacroStatus::Ok, {0xF0, 0x7F, 0xF7}, 0},
        // A value with N or S and a number is dropped, and the next may follow at once.
        {u"F0N5 F7", {}, SysxMacroStatus::Ok, {0xF7}, 0},
        {u"F0 7E N2 F7", {}, SysxMacroStatus::Ok, {0xF0, 0x7E, 0xF7}, 0},
        {u"F0 s12F7", {}, SysxMacroStatus::Ok, {0xF0, 0xF7}, 0},
        // The C reading: 0x prefix, sign, low 8 bits, limits on overflow.
        {u"0xF0 -1 1F7 FFFFFFFFFF", {}, SysxMacroStatus::Ok, {0xF0, 0xFF, 0xF7, 0xFF}, 0},
        {u"   F0    F7   ", {}, SysxMacroStatus::Ok, {0xF0, 0xF7}, 0},
        {u"", {}, SysxMacroStatus::Ok, {}, 0},
        {u"; nothing but a comment", {}, SysxMacroStatus::Ok, {}, 0},
        {u"F0 7G F7", {}, SysxMacroStatus::BadChar, {}, 4},
        {u"F0x", {}, SysxMacroStatus::BadChar, {}, 2},
        {u"F0\tF7", {}, SysxMacroStatus::BadChar, {}, 2},
        {u"F0 - F7", {}, SysxMacroStatus::BadChar, {}, 3},
        // The prompt cancelled: no request at all.
        {u"F0 FE F7", {-1}, SysxMacroStatus::Cancelled, {}, 0},
    };
    for (const MacroCase& c : cases) {
        size_t asked = 0;
        std::vector<BYTE> kinds;
        const SysxMacroAsk ask = [&](BYTE kind, LONG* number) {
            kinds.push_back(kind);
            if (asked >= c.answers.size() || c.answers[asked] < 0) return false;
            *number = c.answers[asked++];
            return true;
        };
        Bytes bytes{0x55};
        int at = -1;
        const SysxMacroStatus status = ParseDumpRequestMacro(CString(c.text), &bytes, ask, &at);
        std::string name;
        for (const char16_t* p = c.text; *p; ++p) name += char(*p);
        EXPECT_EQ(int(status), int(c.status)) << name;
        if (c.status == SysxMacroStatus::Ok) {
            EXPECT_EQ(bytes, c.bytes) << name;
            EXPECT_EQ(asked, c.answers.size()) << name << ": not every value was asked";
        }
        if (c.status == SysxMacroStatus::BadChar) {
            EXPECT_EQ(at, c.errorAt) << name;
        }
    }
}

TEST(SysxMacro, AsksFdAndFeEachTheirOwnRange) {
    std::vector<BYTE> kinds;
    Bytes bytes;
    ASSERT_EQ(int(ParseDumpRequestMacro(CString(u"FD FE"), &bytes,
                                        [&](BYTE kind, LONG* number) {
                                            kinds.push_back(kind);
                                            *number = 5;
                                            return true;
                                        })),
              int(SysxMacroStatus::Ok));
    EXPECT_EQ(kinds, (std::vector<BYTE>{0xFD, 0xFE}));
    EXPECT_EQ(bytes, (Bytes{4, 5}));
}

TEST(SysxEditText, TheFieldTakesBanksUpTo10531Bytes) {
    // Three characters a byte, a terminator, CR LF after every 18 bytes.
    EXPECT_EQ(SysxEditTextChars(0), 1u);
    EXPECT_EQ(SysxEditTextChars(18), 18u * 3 + 1 + 2);
    EXPECT_EQ(SysxEditTextChars(10531), 32764u);
    EXPECT_EQ(SysxEditTextChars(10532), 32767u);
    EXPECT_TRUE(SysxBankEditable(10531));
    EXPECT_FALSE(SysxBankEditable(10532));
    // The bank's own count agrees with what the field is sized by.
    CSysxBank bank(nullptr, 0);
    std::vector<BYTE> data(10531, 0x11);
    data.front() = 0xF0;
    data.back() = 0xF7;
    ASSERT_TRUE(bank.AppendData(data.data(), DWORD(data.size())));
    EXPECT_EQ(bank.GetHexTextSize(18), SysxEditTextChars(10531));
}

class SysxFileLoad : public ::testing::Test {
protected:
    // The bank holds F0 01 F7 before each load.
    void SetUp() override {
        const BYTE before[] = {0xF0, 0x01, 0xF7};
        ASSERT_TRUE(bank.AppendData(before, 3));
    }
    LONG Load(const std::string& bytes) {
        const std::string path = dir.file("bank.syx");
        std::ofstream(path, std::ios::binary) << bytes;
        return LoadPath(path);
    }
    LONG LoadPath(const std::string& path) {
        CFile file;
        if (!file.Open(CString(path.c_str()).GetString(), CFile::modeRead)) return -1;
        return AppendSysxFile(&bank, &file);
    }
    Bytes Held() const { return Bytes(bank.GetData(), bank.GetData() + bank.GetLength()); }

    talvotest::TempDir dir;
    CSysxBank bank{nullptr, 0};
};

TEST_F(SysxFileLoad, AWholeMessageIsAppended) {
    EXPECT_EQ(Load(std::string("\xF0\x7E\x7F\x06\x01\xF7", 6)), SYSX_APPEND_OK);
    EXPECT_EQ(Held(), (Bytes{0xF0, 0x01, 0xF7, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
}

TEST_F(SysxFileLoad, BadFilesLeaveTheBankAsItWas) {
    const struct {
        std::string bytes;
        LONG result;
    } cases[] = {
        {std::string("\xF0\x7E\x7F\x06\x01", 5), SYSX_APPEND_NOT_MESSAGE},  // no F7
        {std::string(""), SYSX_APPEND_NOT_MESSAGE},                           // empty
        {std::string("\x7E\x7F\xF7", 3), SYSX_APPEND_NOT_MESSAGE},           // no F0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(c.bytes), c.result) << c.bytes.size();
        EXPECT_EQ(Held(), (Bytes{0xF0, 0x01, 0xF7}));
    }
}

TEST_F(SysxFileLoad, AFilePastTheCapIsRefusedBeforeItIsRead) {
    const std::string path = dir.file("huge.syx");
    {
        std::ofstream out(path, std::ios::binary);
        out.put(char(0xF0));
        out.seekp(std::streamoff(kMaxSysxFileBytes));  // one byte past the cap, the rest a hole
        out.put(char(0xF7));
    }
    EXPECT_EQ(LoadPath(path), kSysxFileTooLarge);
    EXPECT_EQ(Held(), (Bytes{0xF0, 0x01, 0xF7}));
    // At the cap it is taken.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    {
        std::ofstream out(path, std::ios::binary);
        out.put(char(0xF0));
        out.seekp(std::streamoff(kMaxSysxFileBytes - 1));
        out.put(char(0xF7));
    }
    EXPECT_EQ(LoadPath(path), SYSX_APPEND_OK);
    EXPECT_EQ(bank.GetLength(), 3 + kMaxSysxFileBytes);
}

}  // namespace
