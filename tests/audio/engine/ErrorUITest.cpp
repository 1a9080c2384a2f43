/*
 * Checks how an error code and up to two texts become a stored message and then a message box. The
 * fixture registers four strings under its own module and makes that the resource module, so a
 * test can rely on which codes have a string. SetError picks the string and fills in the texts,
 * GetErrorText reads the result, and ShowError shows it and clears it.
 */
#include "audio/engine/ErrorUI.h"

#include <gtest/gtest.h>

#include "tests/support/MessageBoxScript.h"
#include "platform/win/Resource.h"

namespace {

class ErrorUITest : public ::testing::Test {
protected:
    void SetUp() override {
        module = ResourceModuleHandle(u"ErrorUITestStrings");
        const ResourceString strings[] = {
            {29500, u"Cannot open %1."},
            {29502, u"Disk full writing %1 (%2)."},
            {29519, u"Unknown error: %1"},
            {17928, u"Notice %1"},
        };
        ASSERT_TRUE(ResourceRegisterStrings(module, strings, 4));
        saved = AfxGetResourceHandle();
        AfxSetResourceHandle(module);
        ASSERT_EQ(CreateErrorUI(&errors, nullptr), S_OK);
        MessageBoxClearLog();
    }
    void TearDown() override {
        // A count of 0 proves that the test left no extra reference behind.
        EXPECT_EQ(errors->Release(), 0u);
        AfxSetResourceHandle(saved);
    }
    std::u16string Text() {
        std::u16string t;
        errors->GetErrorText(&t);
        return t;
    }
    HINSTANCE module = nullptr, saved = nullptr;
    IErrorUI* errors = nullptr;
};

TEST_F(ErrorUITest, StringIdsOfCodes) {
    // Codes from 0xC0000100 mostly add their offset to 29500: 0x19 is 25, giving 29525. 0xC0000120
    // breaks the pattern with 29526, and unknown codes share 29519 with offset 0x13.
    struct {
        DWORD code;
        UINT id;
    } cases[] = {{0xC0000100, 29500}, {0xC0000119, 29525}, {0xC000011A, 29519}, {0xC0000120, 29526},
                 {0x50000100, 17928}, {0x12345678, 29519}, {0xC0000113, 29519}};
    for (auto& c : cases) EXPECT_EQ(GetErrorStringId(c.code), c.id) << std::hex << c.code;
}

TEST_F(ErrorUITest, SetShowAndClear) {
    EXPECT_EQ(errors->HasError(), 0);
    std::u16string t = u"x";
    EXPECT_EQ(errors->GetErrorText(&t), S_FALSE);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(errors->ShowError(), S_FALSE);

    EXPECT_EQ(errors->SetError(0xC0000102, u"a.wav", u"7 MB"), S_OK);
    EXPECT_EQ(errors->HasError(), 1);
    EXPECT_EQ(Text(), u"Disk full writing a.wav (7 MB).");
    // A code without a string keeps the previous error.
    EXPECT_EQ(errors->SetError(0xC0000101, u"b.wav", nullptr), E_INVALIDARG);
    EXPECT_EQ(Text(), u"Disk full writing a.wav (7 MB).");
    EXPECT_EQ(errors->ShowError(), S_OK);
    EXPECT_EQ(errors->HasError(), 0);

    EXPECT_EQ(errors->SetError(0x12345678, u"z", nullptr), S_OK);
    // The second line is the code as a decimal number: 0x12345678 is 305419896.
    EXPECT_EQ(Text(), u"Unknown error: z\nHRESULT: 305419896");
    errors->ShowError();
    errors->SetError(0x50000100, u"n", nullptr);
    errors->ShowError();
    auto log = MessageBoxLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].type & MB_ICONMASK, MB_ICONSTOP);  // severity bit set
    EXPECT_EQ(log[1].type & MB_ICONMASK, 0u);
    EXPECT_EQ(log[2].type & MB_ICONMASK, 0u);
    EXPECT_EQ(log[2].text, u"Notice n");

    IUnknown* unk = nullptr;
    ASSERT_EQ(errors->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    EXPECT_EQ(unk->Release(), 1u);
    // Starts out non-null, so the check below proves that a failed query writes null.
    void* other = &other;
    EXPECT_EQ(errors->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST_F(ErrorUITest, FileErrors) {
    EXPECT_EQ(ReportFileError(nullptr, HRESULT(0x8CA00103), u"f"), HRESULT(0x8CA00103));
    ReportFileError(errors, HRESULT(0x8CA00020), u"take.wav");  // 0xC000010A: no string here
    EXPECT_EQ(errors->HasError(), 0);
    ReportFileError(errors, HRESULT(0x80004005), u"take.wav");
    // The first number is the HRESULT 0x80004005, the second the code 0xC0000113 it was reported
    // under, both as unsigned decimals.
    EXPECT_EQ(Text(), u"Unknown error: hr: 2147500037, File: take.wav\nHRESULT: 3221225747");
    EXPECT_EQ(ReportFileError(errors, HRESULT(0x8CA00101), u"take.wav"), HRESULT(0x8CA00101));
    EXPECT_EQ(errors->HasError(), 0);  // cleared instead of set
}

}  // namespace
