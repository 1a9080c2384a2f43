// The page's persistence: properties added with -1 go through IPersistStream without a window,
// and a damaged stream (cut at every length, a value of the wrong type, bytes left over) gives
// E_FAIL and changes nothing; the VARIANT archive operators round-trip every type they carry.
#include "ui/framework/dialogs/GenPropertyPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "platform/com/Stream.h"
#include "platform/mfc/CommonControls.h"
#include "platform/mfc/ArchiveVariant.h"
#include "platform/mfc/MemFile.h"

namespace {

// Hands back a stream with one reference that the caller must release; TRUE makes the stream free
// its memory block with that last release. Writing leaves the position behind the last byte, so it
// is set back to the start, or a Load would find nothing to read.
IStream* PageStreamOf(const std::vector<BYTE>& bytes) {
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    ULONG done = 0;
    // An empty vector may have a null data(), so nothing is written for it and the stream stays at
    // length 0.
    if (!bytes.empty()) s->Write(bytes.data(), ULONG(bytes.size()), &done);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return s;
}

// Takes the length from a seek to the end, then rewinds and reads everything whatever the position
// was before. The result is cut to the count really read, so a short read shows up as a wrong size
// and not as trailing zeros.
std::vector<BYTE> PageBytesOf(IStream* s) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    s->Seek(zero, STREAM_SEEK_END, &end);
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::vector<BYTE> b(size_t(end.QuadPart));
    ULONG got = 0;
    if (!b.empty()) s->Read(b.data(), ULONG(b.size()), &got);
    b.resize(got);
    return b;
}

// A page with three properties and no window. They are declared before the page, so they are
// destroyed after it and the pointers given to AddProperty hold for the page's whole life. The
// start values 5, FALSE and -3 are what the tests expect to find again after a failed Load.
struct PersistPage {
    CPropInt level{5, 0, 100};
    CPropBool loud{FALSE};
    CPropInt hidden{-3};
    CGenPropertyPage page{9100};
    PersistPage() {
        // The order of these calls is the order of the values in the stream. The level takes bytes
        // 0 to 5, loud 6 to 9 and hidden 10 to 15, each starting with its type word; the damage
        // test below patches by these offsets, so a new or moved property changes them.
        page.AddProperty(-1, &level);
        page.AddProperty(-1, &loud);
        page.AddProperty(-1, &hidden);
    }
};

// Gives the bytes of a page whose three values all differ from the start values, so a Load that
// did nothing could not pass. It also holds GetSizeMax to the exact number of bytes Save wrote,
// not merely to an upper bound.
std::vector<BYTE> SavedPage() {
    PersistPage p;
    p.level.SetValue(42);
    p.loud.SetValue(TRUE);
    p.hidden.SetValue(-7);
    IStream* s = PageStreamOf({});
    EXPECT_EQ(p.page.Save(s, TRUE), S_OK);
    std::vector<BYTE> b = PageBytesOf(s);
    ULARGE_INTEGER size{};
    EXPECT_EQ(p.page.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, b.size());
    s->Release();
    return b;
}

TEST(GenPropertyPage, HiddenPropertiesSaveAndLoadThroughTheStream) {
    const std::vector<BYTE> bytes = SavedPage();
    // Three VARIANTs: a type word and the value each (I4, BOOL, I4).
    EXPECT_EQ(bytes.size(), size_t(2 + 4 + 2 + 2 + 2 + 4));
    // A second page at its start values: 42, TRUE and -7 can reach it through the stream alone.
    PersistPage q;
    IStream* s = PageStreamOf(bytes);
    EXPECT_EQ(q.page.Load(s), S_OK);
    s->Release();
    EXPECT_EQ(q.level.GetValue(), 42);
    EXPECT_TRUE(q.loud.GetValue());
    EXPECT_EQ(q.hidden.GetValue(), -7);

    // A successful QueryInterface adds a reference, hence the Release. The pointer has to be the
    // page's own IPersistStream base, not some separate object.
    IPersistStream* face = nullptr;
    EXPECT_EQ(q.page.QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face, static_cast<IPersistStream*>(&q.page));
    face->Release();
    // Starts as a non-null value to show that a refused interface also sets the caller's pointer
    // to null.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(q.page.QueryInterface(IID_IStream, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(GenPropertyPage, DamagedStreamsFailAndChangeNothing) {
    const std::vector<BYTE> good = SavedPage();
    std::vector<std::pair<std::string, std::vector<BYTE>>> damaged;
    // Cuts at 0 to 15 of the 16 bytes. The cuts at 6 and 10 fall exactly between two values, so
    // what was read is whole and only the count is short; a loader that applied values while
    // reading would be caught there.
    for (size_t n = 0; n < good.size(); ++n)
        damaged.push_back({"cut at " + std::to_string(n), std::vector<BYTE>(good.begin(), good.begin() + long(n))});
    // All three values are intact here, so the failure can be known only after the last one has
    // been read. None of them may have been applied by then.
    std::vector<BYTE> extra = good;
    extra.push_back(0);
    damaged.push_back({"one byte too many", extra});
    // The first value stored as a double (VT_R8) where the page holds an int.
    std::vector<BYTE> wrongType = {VT_R8, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x40};
    // The first six bytes of the good stream are the level's type word and its four-byte value.
    // The ten-byte double takes their place and the rest follows unchanged, so the type is the one
    // thing wrong.
    wrongType.insert(wrongType.end(), good.begin() + 6, good.end());
    damaged.push_back({"wrong type", wrongType});
    // Byte 0 is the low byte of the first type word, as the words are stored low byte first.
    std::vector<BYTE> unknownType = good;
    unknownType[0] = 0x0C;  // VT_VARIANT: not carried
    damaged.push_back({"unknown type", unknownType});
    // An int out of the property's range is refused by the property itself.
    std::vector<BYTE> refused = good;
    // Bytes 2 and 3 are the low half of the level's value. 42 is stored as 2A 00 00 00; with both
    // set to FF it reads 65535, far above the property's limit of 100.
    refused[2] = 0xFF;
    refused[3] = 0xFF;
    damaged.push_back({"refused value", refused});
    // A fresh page for each stream, so a value changed by one damaged stream can't hide behind the
    // next. The three checks after the Load are the real point: E_FAIL alone would not show a
    // half-applied page.
    for (const auto& [name, bytes] : damaged) {
        PersistPage q;
        IStream* s = PageStreamOf(bytes);
        EXPECT_EQ(q.page.Load(s), E_FAIL) << name;
        s->Release();
        EXPECT_EQ(q.level.GetValue(), 5) << name;
        EXPECT_FALSE(q.loud.GetValue()) << name;
        EXPECT_EQ(q.hidden.GetValue(), -3) << name;
    }
}

// With no properties the null stream must not be used at all, since either call would otherwise go
// through a null pointer. The size starts at 99 to prove that GetSizeMax writes the 0 itself.
TEST(GenPropertyPage, APageWithoutPropertiesTouchesNoStream) {
    CGenPropertyPage page(9101);
    EXPECT_EQ(page.Save(nullptr, TRUE), S_OK);
    EXPECT_EQ(page.Load(nullptr), S_OK);
    ULARGE_INTEGER size{};
    size.QuadPart = 99;
    EXPECT_EQ(page.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 0u);
}

TEST(ArchiveVariant, EveryCarriedTypeRoundTrips) {
    std::vector<VARIANT> in;
    // Zeroes the whole VARIANT before the setter fills its member, so the unused bytes of the
    // union are 0. The comparison by llVal further down relies on that: it looks at all eight
    // bytes, even for a one-byte type.
    auto add = [&](VARTYPE t, auto setter) {
        VARIANT v{};
        v.vt = t;
        setter(v);
        in.push_back(v);
    };
    add(VT_EMPTY, [](VARIANT&) {});
    add(VT_I1, [](VARIANT& v) { v.cVal = -5; });
    add(VT_UI1, [](VARIANT& v) { v.bVal = 200; });
    add(VT_I2, [](VARIANT& v) { v.iVal = -30000; });
    add(VT_UI2, [](VARIANT& v) { v.uiVal = 60000; });
    add(VT_BOOL, [](VARIANT& v) { v.boolVal = -1; });
    add(VT_I4, [](VARIANT& v) { v.lVal = -123456789; });
    add(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; });
    add(VT_INT, [](VARIANT& v) { v.intVal = -9; });
    add(VT_UINT, [](VARIANT& v) { v.uintVal = 9; });
    add(VT_R4, [](VARIANT& v) { v.fltVal = 1.5f; });
    add(VT_R8, [](VARIANT& v) { v.dblVal = -2.25; });
    // The string belongs to the vector's VARIANT from here on and is freed by the VariantClear
    // loop at the end of the test.
    add(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(u"Voc\u00e9s"); });
    CMemFile mem;
    {
        // The storing archive lives in a block of its own and is closed before the file is
        // rewound, because Close is what flushes its buffer into the memory file.
        CArchive ar(&mem, CArchive::store);
        for (const VARIANT& v : in) ar << v;
        EXPECT_TRUE(ar.Close());
    }
    mem.SeekToBegin();
    CArchive ar(&mem, CArchive::load);
    // The values carry no count or separator of their own here, so they must be read in the order
    // they were stored; a type read with the wrong width would throw off everything after it.
    for (const VARIANT& want : in) {
        VARIANT got{};
        ar >> got;
        ASSERT_FALSE(ar.IsFailed()) << want.vt;
        EXPECT_EQ(got.vt, want.vt);
        // The loaded string is a separate allocation, so its text is compared and not the pointer
        // that llVal would show. For the other types llVal covers the value whatever member holds
        // it, VT_EMPTY included, where both sides are 0.
        if (want.vt == VT_BSTR) EXPECT_EQ(std::u16string(got.bstrVal), std::u16string(want.bstrVal));
        else EXPECT_EQ(got.llVal, want.llVal) << want.vt;
        VariantClear(&got);
    }
    // One read more than was stored: the archive has to report the failure through IsFailed and
    // leave the target empty, without a half-read type in it.
    VARIANT past{};
    ar >> past;
    EXPECT_TRUE(ar.IsFailed());
    EXPECT_EQ(past.vt, VT_EMPTY);
    for (VARIANT& v : in) VariantClear(&v);
}

}  // namespace

// ---- The sheet's layout, read off the window rectangles ----

#include "platform/user/Dialog.h"
#include "platform/user/Window.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

namespace {

class SheetTestPage : public CGenPropertyPage {
public:
    // Builds the page's template in memory with the given title, which the sheet later shows as
    // its own caption when this is the only page. The 1 in the header is the number of items and
    // must match the item calls that follow.
    explicit SheetTestPage(const std::u16string& title) : CGenPropertyPage(9200) {
        talvotest::DlgTemplate t;
        t.header(WS_POPUP | WS_CAPTION | WS_SYSMENU, 1, 150, 80, title);
        t.item(u"Edit", u"", WS_BORDER | WS_TABSTOP, 5, 5, 60, 12, 100);
        InitModalIndirect(t.b.data(), static_cast<DWORD>(t.b.size()));
    }
};

// Gives the child's window rectangle in the parent's client coordinates. The 2 makes
// MapWindowPoints treat the RECT as two points, so both corners are moved.
RECT SheetRectIn(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class GenPropertySheetTest : public talvotest::FrameworkTest {};

TEST_F(GenPropertySheetTest, OnePageHasNoTabsItsCaptionAndAButtonColumn) {
    SheetTestPage page(u"Metronome");
    CGenPropertySheet sheet(nullptr);
    sheet.AddPage(&page);
    // Comparing the masked value with the mask demands both bits; a plain test for non-zero would
    // pass with one of them.
    EXPECT_EQ(sheet.m_psh.dwFlags & 0x280u, 0x280u);
    ASSERT_TRUE(sheet.Create());
    CString caption;
    sheet.GetWindowText(caption);
    EXPECT_EQ(caption, CString(u"Metronome"));
    HWND tab = sheet.GetTabControl()->m_hWnd;
    EXPECT_FALSE(::IsWindowVisible(tab));
    RECT tr{};
    ::GetWindowRect(tab, &tr);
    // Hidden is not enough: the tab control must also have no width, so that it takes no room
    // beside the page.
    EXPECT_EQ(tr.right - tr.left, 0);
    EXPECT_EQ(::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW), nullptr);

    // Four dialog units as pixels: a horizontal unit is a quarter of the base width, a vertical
    // one an eighth of the base height. With base units of 8 by 16 both gaps are 8 pixels.
    const LONG units = GetDialogBaseUnits();
    const int gapX = LOWORD(units) * 4 / 4, gapY = HIWORD(units) * 4 / 8;
    ASSERT_GT(gapX, 0);
    const RECT P = SheetRectIn(sheet.m_hWnd, page.m_hWnd);
    // Walks down the column: the first button starts level with the page, and each next one is
    // expected a gap below the bottom of the one before.
    int y = P.top;
    for (int id : {IDOK, IDCANCEL, IDHELP}) {
        HWND b = ::GetDlgItem(sheet.m_hWnd, id);
        ASSERT_NE(b, nullptr) << id;
        const RECT r = SheetRectIn(sheet.m_hWnd, b);
        EXPECT_EQ(r.left, P.right + gapX) << id;
        EXPECT_EQ(r.top, y) << id;
        y = r.bottom + gapY;
    }
    // Page and buttons lie inside the client area.
    RECT client{};
    ::GetClientRect(sheet.m_hWnd, &client);
    // Help is the lowest button of the column, so if it fits in the client area the ones above it
    // do too.
    const RECT help = SheetRectIn(sheet.m_hWnd, ::GetDlgItem(sheet.m_hWnd, IDHELP));
    EXPECT_LE(help.right, client.right);
    EXPECT_LE(help.bottom, client.bottom);
    EXPECT_LE(P.bottom, client.bottom);
    EXPECT_GE(P.top, 0);
    sheet.DestroyWindow();
}

TEST_F(GenPropertySheetTest, SeveralPagesKeepTheTabsAndTheSheetReopensOnTheLastPage) {
    SheetTestPage a(u"General"), b(u"Advanced");
    CGenPropertySheet sheet(u"Options");
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    ASSERT_TRUE(sheet.Create());
    HWND tab = sheet.GetTabControl()->m_hWnd;
    EXPECT_TRUE(::IsWindowVisible(tab));
    const RECT T = SheetRectIn(sheet.m_hWnd, tab);
    const RECT ok = SheetRectIn(sheet.m_hWnd, ::GetDlgItem(sheet.m_hWnd, IDOK));
    // With several pages the column is measured from the tab control and not from the page. The
    // gap is the same four units, which equal the base width exactly.
    EXPECT_EQ(ok.left, T.right + LOWORD(GetDialogBaseUnits()));
    EXPECT_EQ(ok.top, T.top);
    // The sheet and the first page are measured before the second page has a window, as the values
    // to hold the sheet to after the switch.
    RECT window{};
    ::GetWindowRect(sheet.m_hWnd, &window);
    const RECT first = SheetRectIn(sheet.m_hWnd, a.m_hWnd);
    // The second page, made now, takes the first one's place: the buttons stay in their column
    // and the sheet keeps its size.
    ASSERT_TRUE(sheet.SetActivePage(1));
    RECT after{};
    ::GetWindowRect(sheet.m_hWnd, &after);
    EXPECT_TRUE(EqualRect(&after, &window));
    const RECT second = SheetRectIn(sheet.m_hWnd, b.m_hWnd), okAfter = SheetRectIn(sheet.m_hWnd, ::GetDlgItem(sheet.m_hWnd, IDOK));
    EXPECT_TRUE(EqualRect(&second, &first));
    EXPECT_TRUE(EqualRect(&okAfter, &ok));
    // Cancels through the command a button click would send. The sheet must note the active page,
    // index 1, as its start page on the way out, so that it opens there next time.
    sheet.SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(sheet.m_psh.nStartPage, 1u);
    // The window is destroyed here only if the cancel has left it in place.
    if (sheet.m_hWnd) sheet.DestroyWindow();
}

// A page that makes itself larger than its template when it is made.
class GrowingSheetPage : public SheetTestPage {
public:
    GrowingSheetPage() : SheetTestPage(u"Larger") {}
    // Grows the page by 120 by 90 pixels after the base class has set it up. SWP_NOMOVE makes the
    // zero position count for nothing, so just the size changes.
    BOOL OnInitDialog() override {
        const BOOL result = SheetTestPage::OnInitDialog();
        RECT r{};
        GetWindowRect(&r);
        SetWindowPos(nullptr, 0, 0, r.right - r.left + 120, r.bottom - r.top + 90, SWP_NOMOVE | SWP_NOZORDER);
        return result;
    }
};

// The larger size comes into being in OnInitDialog, which runs when the page is first activated.
// The sheet therefore can't plan for it in Create and has to grow, and move its buttons, during
// SetActivePage.
TEST_F(GenPropertySheetTest, APageLargerThanItsTemplateGrowsTheSheetWithTheButtonsStillBesideIt) {
    SheetTestPage a(u"General");
    GrowingSheetPage b;
    CGenPropertySheet sheet(u"Options");
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    ASSERT_TRUE(sheet.Create());
    RECT before{};
    ::GetWindowRect(sheet.m_hWnd, &before);
    ASSERT_TRUE(sheet.SetActivePage(1));
    RECT after{};
    ::GetWindowRect(sheet.m_hWnd, &after);
    EXPECT_GT(after.right - after.left, before.right - before.left) << "the sheet holds the larger page";
    const RECT T = SheetRectIn(sheet.m_hWnd, sheet.GetTabControl()->m_hWnd);
    // The buttons are measured again after the switch, against the tab control's new right edge;
    // positions kept from before the growth would fail here.
    const RECT ok = SheetRectIn(sheet.m_hWnd, ::GetDlgItem(sheet.m_hWnd, IDOK));
    EXPECT_EQ(ok.left, T.right + LOWORD(GetDialogBaseUnits())) << "the buttons stay in their column right of the tabs";
    EXPECT_EQ(ok.top, T.top);
    RECT client{};
    ::GetClientRect(sheet.m_hWnd, &client);
    const RECT page = SheetRectIn(sheet.m_hWnd, b.m_hWnd);
    EXPECT_LE(page.bottom, client.bottom);
    EXPECT_LE(SheetRectIn(sheet.m_hWnd, ::GetDlgItem(sheet.m_hWnd, IDHELP)).right, client.right);
    sheet.DestroyWindow();
}

}  // namespace
