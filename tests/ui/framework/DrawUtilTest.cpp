// The drawing and text helpers: DC state put back by the guard, the growing off-screen bitmap,
// the toolbar amount parsers (figures worked out by hand from their rules), phrase crunching,
// the strip font's user count and the yes/no/all dialog's button codes.
#include "ui/framework/skins/DrawUtil.h"

#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/user/Input.h"
#include "resources/Resources.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

// Runs the helpers on live device contexts, bitmaps and fonts and, where it can, reads the outcome
// back through plain GDI calls instead of the helpers' own answers. The parser and crunching tests
// loop over tables of texts and print a failing text's length. The strip font and the count of
// live crunched strings are shared by the whole process, so those tests start from a known state
// and leave it as they found it. The dialog test lets the modal loop's idle message read the texts
// and click a button, which is what makes DoModal return.
TEST(AutoDCRestorer, PutsBackOnlyWhatTheMaskNames) {
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap bmp;
    bmp.CreateBitmap(4, 4, 1, 32, nullptr);
    // The old bitmap is kept both as the value to switch to inside the guarded block and as what
    // must go back in before bmp is destroyed.
    CBitmap* oldBmp = dc.SelectObject(&bmp);
    CPen red;
    red.CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    dc.SetBkColor(RGB(1, 2, 3));
    dc.SetTextColor(RGB(4, 5, 6));
    dc.SetBkMode(OPAQUE);
    ::SetROP2(dc, R2_COPYPEN);
    ::SetStretchBltMode(dc, BLACKONWHITE);
    dc.SetMapMode(MM_TEXT);
    // The raw handles are noted before the guard exists, so the later comparison shows that the
    // very same objects came back, not merely similar ones.
    HGDIOBJ pen = ::GetCurrentObject(dc, OBJ_PEN);
    HGDIOBJ bitmap = ::GetCurrentObject(dc, OBJ_BITMAP);
    {
        // 0x7FF sets the eleven lowest bits of the mask. The restoring happens when the inner
        // block closes, so the checks have to stand after the brace.
        CAutoDCRestorer all(&dc, 0x7FF);
        dc.SetBkColor(RGB(9, 9, 9));
        dc.SetTextColor(RGB(8, 8, 8));
        dc.SetBkMode(TRANSPARENT);
        ::SetROP2(dc, R2_XORPEN);
        ::SetStretchBltMode(dc, COLORONCOLOR);
        dc.SelectObject(&red);
        dc.SelectObject(oldBmp);
    }
    EXPECT_EQ(dc.GetBkColor(), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetTextColor(), RGB(4, 5, 6));
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    EXPECT_EQ(::GetROP2(dc), R2_COPYPEN);
    EXPECT_EQ(::GetStretchBltMode(dc), BLACKONWHITE);
    // The block never changes the map mode, so this only shows that a full restore leaves it
    // alone.
    EXPECT_EQ(dc.GetMapMode(), MM_TEXT);
    EXPECT_EQ(::GetCurrentObject(dc, OBJ_PEN), pen);
    EXPECT_EQ(::GetCurrentObject(dc, OBJ_BITMAP), bitmap);
    {
        // With one bit named, the text colour returns to 4, 5, 6 while the background keeps the 6,
        // 6, 6 set inside the block.
        CAutoDCRestorer textOnly(&dc, kDCRestoreTextColor);
        dc.SetTextColor(RGB(7, 7, 7));
        dc.SetBkColor(RGB(6, 6, 6));
    }
    EXPECT_EQ(dc.GetTextColor(), RGB(4, 5, 6));
    EXPECT_EQ(dc.GetBkColor(), RGB(6, 6, 6));
    // GDI does not delete a bitmap that is still selected, and bmp is destroyed before dc, so it
    // is taken out here.
    dc.SelectObject(oldBmp);
}

TEST(OffscreenDC, BitmapGrowsOnlyWhenTooSmallAndTakesTheAskedSize) {
    CDC screen;
    ASSERT_TRUE(screen.CreateCompatibleDC(nullptr));
    CBitmap ref;
    // A fresh memory DC holds a monochrome bitmap. With this 32-bit one selected, a bitmap made
    // compatible with the DC can hold the blue pixel tested below.
    ref.CreateBitmap(2, 2, 1, 32, nullptr);
    CBitmap* old = screen.SelectObject(&ref);
    COffscreenDC off;
    // A width of -1 means that no bitmap is held, both before the first Prepare and after
    // ReleaseBitmap.
    EXPECT_EQ(off.BitmapWidth(), -1);
    ASSERT_TRUE(off.Prepare(&screen, 100, 20));
    HGDIOBJ first = ::GetCurrentObject(off, OBJ_BITMAP);
    EXPECT_EQ(off.BitmapWidth(), 100);
    ASSERT_TRUE(off.Prepare(&screen, 60, 10));  // fits: same bitmap
    EXPECT_EQ(::GetCurrentObject(off, OBJ_BITMAP), first);
    // The width of 80 would fit in 100, but 30 exceeds the height of 20. The replacement takes the
    // asked width, so it shrinks from 100 to 80 instead of keeping the larger one.
    ASSERT_TRUE(off.Prepare(&screen, 80, 30));  // taller: a new one of exactly 80 x 30
    EXPECT_EQ(off.BitmapWidth(), 80);
    EXPECT_EQ(off.BitmapHeight(), 30);
    BITMAP info{};
    ASSERT_NE(::GetObjectW(::GetCurrentObject(off, OBJ_BITMAP), sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 80);
    EXPECT_EQ(info.bmHeight, 30);
    // Pixel 79, 29 is the last one of an 80 x 30 bitmap, so it reads back only if the whole area
    // is there.
    off.SetPixel(79, 29, RGB(0, 0, 255));
    EXPECT_EQ(off.GetPixel(79, 29), RGB(0, 0, 255));
    off.ReleaseBitmap();
    EXPECT_EQ(off.BitmapWidth(), -1);
    EXPECT_FALSE(off.Prepare(&screen, 0, 10));
    screen.SelectObject(old);
}

// A sign makes a number relative and a bare one absolute, and both must lie within -127 to 127. A
// percentage may carry a plus but not a minus. Out-of-range texts still deliver their value, held
// at 2147483647 in size with the sign applied afterwards.
TEST(AmountParsers, SignedAmountKinds) {
    struct Case {
        const char16_t* text;
        int kind;
        int value;  // checked when kind is not 0
    } cases[] = {
        {u"  + 12 ", kSignedRelative, 12},
        {u"12", kSignedAbsolute, 12},
        {u"-127", kSignedRelative, -127},
        {u"127", kSignedAbsolute, 127},
        {u"-128", kSignedOutOfRange, -128},
        {u"128", kSignedOutOfRange, 128},
        {u"50%", kSignedPercent, 50},
        {u"+50 %", kSignedPercent, 50},
        {u"-5%", kSignedInvalid, 0},
        {u"12a", kSignedInvalid, 0},
        {u"50%x", kSignedInvalid, 0},
        {u"", kSignedInvalid, 0},
        {u"   ", kSignedInvalid, 0},
        {u"+", kSignedInvalid, 0},
        {u" - ", kSignedInvalid, 0},
        {u"%", kSignedInvalid, 0},
        {u"+%", kSignedInvalid, 0},
        {u"abc", kSignedInvalid, 0},
        // Thirty digits: out of range, never wrapped round into range.
        {u"123456789012345678901234567890", kSignedOutOfRange, 2147483647},
        {u"-123456789012345678901234567890", kSignedOutOfRange, -2147483647},
        {u"000000000000000000000000000012", kSignedAbsolute, 12},
    };
    for (const Case& c : cases) {
        // No row expects -999, so a parser that names a valid kind but forgets to write the value
        // is caught.
        int value = -999;
        EXPECT_EQ(ParseSignedAmount(CString(c.text), value), c.kind) << std::u16string(c.text).size();
        if (c.kind != kSignedInvalid) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// Unlike the signed parser, this one has no 127 limit, so 300 is a plain absolute amount, and it
// refuses a percentage with either sign. Overlong numbers keep their kind and stop at 2147483647
// in size.
TEST(AmountParsers, AmountOrPercentKinds) {
    struct Case {
        const char16_t* text;
        int kind;
        int value;
    } cases[] = {
        {u"300", kAmountAbsolute, 300},
        {u" +5 ", kAmountRelative, 5},
        {u"-5", kAmountRelative, -5},
        {u"25%", kAmountPercent, 25},
        {u"+5%", kAmountInvalid, 0},
        {u"-5%", kAmountInvalid, 0},
        {u"5x", kAmountInvalid, 0},
        {u"%", kAmountInvalid, 0},
        {u"+", kAmountInvalid, 0},
        {u"-", kAmountInvalid, 0},
        {u"", kAmountInvalid, 0},
        {u"123456789012345678901234567890", kAmountAbsolute, 2147483647},
        {u"-123456789012345678901234567890", kAmountRelative, -2147483647},
    };
    for (const Case& c : cases) {
        int value = -999;
        EXPECT_EQ(ParseAmountOrPercent(CString(c.text), value), c.kind) << std::u16string(c.text).size();
        if (c.kind != kAmountInvalid) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// A space is dropped and the character after it is capitalised. In "a  b" that character is the
// second space, which therefore stays and leaves the b small. Capitals already in the text are
// kept.
TEST(CrunchString, PhrasesBecomeCapitalisedWords) {
    struct Case {
        const char16_t* text;
        const char16_t* want;
    } cases[] = {
        {u"midi out port", u"MidiOutPort"},
        {u" leading space", u"LeadingSpace"},
        {u"a  b", u"A B"},
        {u"keep inSide caps", u"KeepInSideCaps"},
        {u"ALL CAPS", u"ALLCAPS"},
        {u"", u""},
        {u"x", u"X"},
        {u"trailing ", u"Trailing"},
    };
    // Counting from the present number keeps the test independent of instances alive elsewhere;
    // each pass adds one, which goes at the end of the loop body.
    const int before = CCrunchString::LiveCount();
    for (const Case& c : cases) {
        CCrunchString s{CString(c.text)};
        EXPECT_EQ(CCrunchString::LiveCount(), before + 1);
        EXPECT_EQ(std::u16string(s.Crunched().GetString()), std::u16string(c.want)) << std::u16string(c.text).size();
        EXPECT_EQ(s.Source(), CString(c.text));
    }
    EXPECT_EQ(CCrunchString::LiveCount(), before);
}

TEST(StripFont, CreatedByTheFirstUserDeletedWithTheLast) {
    // Loaded first, because a font acquired without a face name takes its name from a string
    // resource.
    uitest::ResourceLibrary resources;
    EXPECT_EQ(GetStripFont(), nullptr);
    CFont* font = AcquireStripFont(nullptr);
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    ASSERT_NE(font->GetLogFont(&lf), 0);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Liberation Sans");  // string 16203
    // The sign of lfHeight only tells character height from cell height, so just the size is
    // compared.
    EXPECT_EQ(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 12);
    EXPECT_EQ(AcquireStripFont(u"Other"), font);  // the second user shares the first font
    ReleaseStripFont();
    EXPECT_EQ(GetStripFont(), font);
    ReleaseStripFont();
    EXPECT_EQ(GetStripFont(), nullptr);
    ReleaseStripFont();  // one release too many changes nothing
    // Had the surplus release pushed the count below zero, this user would not be counted as the
    // first and the new face name might not take effect.
    CFont* named = AcquireStripFont(u"DejaVu Sans");
    ASSERT_NE(named, nullptr);
    ASSERT_NE(named->GetLogFont(&lf), 0);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"DejaVu Sans");
    ReleaseStripFont();
}

class YesNoAllTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();

    }
    uitest::ResourceLibrary resources;
};

// Presses one button of the dialog once its loop is idle.
class PressingYesNoAll : public CYesNoAllDlg {
public:
    // The strings belong to the caller and must outlive DoModal, since they are filled while the
    // dialog runs.
    PressingYesNoAll(int button, CString* text, CString* caption)
        : CYesNoAllDlg(CString(u"Replace the file?"), CString(u"Saving"), nullptr), m_button(button), m_text(text),
          m_caption(caption) {}
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        // The idle message can come again before the dialog closes. The first call sees 0 and goes
        // on; later ones see a higher count and leave, so there is just one click.
        if (m_done++) return 0;
        // Both texts are read before the click, because the window is gone once DoModal returns.
        GetDlgItemText(kYesNoAllMessageItem, *m_text);
        GetWindowText(*m_caption);
        POINT p = talvotest::centreOf(::GetDlgItem(m_hWnd, m_button));
        DisplayClick(MouseButton::Left, p.x, p.y);
        return 0;
    }

private:
    int m_button;
    int m_done = 0;
    CString* m_text;
    CString* m_caption;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PressingYesNoAll, CYesNoAllDlg)
    ON_MESSAGE(WM_KICKIDLE, &PressingYesNoAll::OnKickIdle)
END_MESSAGE_MAP()

TEST_F(YesNoAllTest, EachButtonGivesItsCode) {
    // The control's id is also the code DoModal must return. Each button needs a new dialog, as
    // the click count in it is used up after one run.
    for (int button : {IDYES, IDNO, kIdYesToAll, kIdNoToAll}) {
        CString text, caption;
        PressingYesNoAll dlg(button, &text, &caption);
        EXPECT_EQ(dlg.DoModal(), button);
        EXPECT_EQ(text, CString(u"Replace the file?"));
        EXPECT_EQ(caption, CString(u"Saving"));
    }
}

}  // namespace
