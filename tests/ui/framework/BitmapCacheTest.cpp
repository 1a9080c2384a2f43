/*
 * Tests a shared bitmap cache that counts references for each identifier and tints the grey pixels
 * of bitmaps belonging to a colour group. Small bitmaps are registered in a test module, loaded
 * through the single cache instance and judged by reading pixels back. Assigning an identifier to
 * a group changes no pixels by itself: the tint comes with the next load or with SetGroupColor.
 * The instance outlives a test unless it is destroyed, so the fixture does that each time. The
 * last test repeats the tint on bitmaps of the real resource library.
 */
#include "ui/framework/BitmapCache.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/GdiObject.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

using uitest::PixelOf;

// The tint tells pixels apart by their channels: kGrey has three equal ones and is averaged, while
// kOdd and kBlue are left alone unless one of them is named as the key colour.
constexpr COLORREF kGrey = RGB(128, 128, 128), kOdd = RGB(10, 200, 30), kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0);
// kMissing is never registered, so loading it shows what happens to an identifier without a
// resource.
constexpr UINT kSkin = 701, kOther = 702, kMissing = 799;

// A 24-bit bottom-up DIB one row high with the given pixels.
std::vector<BYTE> Row(std::initializer_list<COLORREF> pixels) {
    const int width = static_cast<int>(pixels.size());
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof(h);
    h.biWidth = width;
    h.biHeight = 1;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    std::vector<BYTE> b(reinterpret_cast<const BYTE*>(&h), reinterpret_cast<const BYTE*>(&h) + sizeof(h));
    // A 24-bit DIB stores blue, green, red, the reverse of the RGB order, and pads each row to a
    // multiple of four bytes. Four pixels take 12 bytes and need no padding; two would take 6 and
    // get two more.
    for (COLORREF c : pixels) {
        b.push_back(GetBValue(c));
        b.push_back(GetGValue(c));
        b.push_back(GetRValue(c));
    }
    while ((b.size() - sizeof(h)) % 4) b.push_back(0);
    return b;
}

HINSTANCE Module() {
    // The static runs its initialiser once, so the two bitmaps are registered a single time
    // however many tests ask for the module.
    static HINSTANCE module = [] {
        HINSTANCE m = ResourceModuleHandle(u"talvo-test-skins");
        for (UINT id : {kSkin, kOther}) {
            std::vector<BYTE> b = Row({kGrey, kOdd, kBlue, RGB(0, 0, 0)});
            ResourceRegisterData(m, RT_BITMAP, MAKEINTRESOURCEW(id), b.data(), static_cast<DWORD>(b.size()));
        }
        return m;
    }();
    return module;
}

class BitmapCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resource handle is global to the program, so the old one is kept and put back in
        // TearDown.
        saved_ = AfxGetResourceHandle();
        AfxSetResourceHandle(Module());
        screen_ = GetDC(nullptr);
    }
    void TearDown() override {
        CBitmapCache::DestroyInstance();
        ReleaseDC(nullptr, screen_);
        AfxSetResourceHandle(saved_);
    }
    // Fetches the instance anew at each call. A reference kept across DestroyInstance would point
    // to a destroyed cache.
    static CBitmapCache& Cache() { return *CBitmapCache::Instance(); }
    static COLORREF Pixel(UINT id, int x) {
        CBitmap* b = Cache().Find(id);
        // CLR_INVALID is no colour RGB() can produce, so a missing entry never passes for an
        // expected pixel.
        return b ? PixelOf(*b, x, 0) : CLR_INVALID;
    }
    HINSTANCE saved_ = nullptr;
    HDC screen_ = nullptr;
};

// Each successful load adds one reference and each release takes one back. The entry goes with the
// last of them, and releasing an identifier that has no entry gives FALSE.
TEST_F(BitmapCacheTest, ReferencesKeepTheBitmapUntilTheLastRelease) {
    CBitmapCache& c = Cache();
    EXPECT_FALSE(c.Release(kSkin));
    ASSERT_TRUE(c.LoadBitmap(kSkin, 0, FALSE));
    ASSERT_TRUE(c.LoadBitmap(kSkin, 0, FALSE));
    CBitmap* first = c.Find(kSkin);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Pixel(kSkin, 0), kGrey);  // no group: untinted
    EXPECT_TRUE(c.Release(kSkin));
    // Still the same object after the first release, so pointers handed out earlier hold as long
    // as a reference is left.
    EXPECT_EQ(c.Find(kSkin), first);
    EXPECT_TRUE(c.Release(kSkin));
    EXPECT_EQ(c.Find(kSkin), nullptr);
    EXPECT_FALSE(c.Release(kSkin));

    // The keep flag leaves one reference no release of the loader takes back; it counts only
    // on the first load.
    ASSERT_TRUE(c.LoadBitmap(kSkin, 0, TRUE));
    // One load with the keep flag counts as two references: the entry survives this release and
    // goes with the next.
    EXPECT_TRUE(c.Release(kSkin));
    EXPECT_NE(c.Find(kSkin), nullptr);
    EXPECT_TRUE(c.Release(kSkin));
    EXPECT_EQ(c.Find(kSkin), nullptr);
    ASSERT_TRUE(c.LoadBitmap(kOther, 0, FALSE));
    ASSERT_TRUE(c.LoadBitmap(kOther, 0, TRUE));
    c.Release(kOther);
    c.Release(kOther);
    EXPECT_EQ(c.Find(kOther), nullptr);

    // A missing resource still gives an entry, whose bitmap holds no image.
    ASSERT_TRUE(c.LoadBitmap(kMissing, 0, FALSE));
    ASSERT_NE(c.Find(kMissing), nullptr);
    EXPECT_EQ(c.Find(kMissing)->GetSafeHandle(), nullptr);
    // Gives the entry without an image a group, so that the load below meets a tint with nothing
    // to work on. It must still succeed.
    c.AssignToGroup(kMissing, 4, kRed);
    EXPECT_TRUE(c.LoadBitmap(kMissing, 0, FALSE));
    EXPECT_EQ(c.Find(kMissing)->GetSafeHandle(), nullptr);

    // A new instance after the old one is destroyed starts empty.
    CBitmapCache::DestroyInstance();
    EXPECT_EQ(Cache().Find(kMissing), nullptr);
}

TEST_F(BitmapCacheTest, GreysAverageWithTheTintAndTheKeyColourBecomesIt) {
    CBitmapCache& c = Cache();
    // Assigned before loading, so the tint is already applied by LoadBitmap and no SetGroupColor
    // is needed.
    c.AssignToGroup(kSkin, 3, kRed);
    c.AssignToGroup(kOther, 3, kRed);
    ASSERT_TRUE(c.LoadBitmap(kSkin, 0, FALSE));
    ASSERT_TRUE(c.LoadBitmap(kOther, RGB(0, 0, 255), FALSE));  // blue as the key colour
    // Halves are cut off: (255 + 128) / 2 = 191 and 128 / 2 = 64, while black gives 255 / 2 = 127.
    // Pixel 2 is blue in both bitmaps, so only the key colour passed at loading explains the
    // different results.
    struct Case {
        UINT id;
        int x;
        COLORREF want;
    } cases[] = {
        {kSkin, 0, RGB(191, 64, 64)},  // (255 + 128) / 2, (0 + 128) / 2
        {kSkin, 1, kOdd},
        {kSkin, 2, kBlue},             // not grey, no key colour
        {kSkin, 3, RGB(127, 0, 0)},    // black is grey too
        {kOther, 0, RGB(191, 64, 64)},
        {kOther, 2, kRed},             // the key colour is replaced, not averaged
    };
    for (const Case& k : cases) EXPECT_EQ(Pixel(k.id, k.x), k.want) << k.id << " " << k.x;
}

TEST_F(BitmapCacheTest, RetintingWithTheSameColourDoesNothingAndANewColourStartsFromTheLoadedBitmap) {
    CBitmapCache& c = Cache();
    c.AssignToGroup(kSkin, 3, kRed);
    ASSERT_TRUE(c.LoadBitmap(kSkin, 0, FALSE));
    CBitmap* tinted = c.Find(kSkin);
    // Mark the tinted copy: a tint that did work would overwrite the mark.
    {
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, tinted->GetSafeHandle());
        SetPixel(mem, 1, 0, kGreen);
        // The bitmap has to leave this DC before the cache or PixelOf can select it, because a
        // bitmap can be selected into only one DC at a time.
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    EXPECT_TRUE(c.SetGroupColor(3, kRed, screen_));
    EXPECT_TRUE(c.LoadBitmap(kSkin, 0, FALSE));
    // The mark survives both the repeated colour and the repeated load, so neither made the tinted
    // copy again.
    EXPECT_EQ(Pixel(kSkin, 1), kGreen);
    EXPECT_TRUE(c.SetGroupColor(3, kBlue, screen_));
    // Blue over the loaded grey gives (0 + 128) / 2 = 64 and (255 + 128) / 2 = 191. Starting from
    // the red tint, the red channel would be 191 / 2 = 95.
    EXPECT_EQ(Pixel(kSkin, 0), RGB(64, 64, 191));  // from (128,128,128), not from (191,64,64)
    // The green mark is gone: the new tint starts from the loaded pixels, including those it does
    // not change.
    EXPECT_EQ(Pixel(kSkin, 1), kOdd);
    EXPECT_FALSE(c.SetGroupColor(9, kBlue, screen_));
}

TEST_F(BitmapCacheTest, GroupsTakeEachIdentifierOnceAndTintWhatIsLoaded) {
    CBitmapCache& c = Cache();
    EXPECT_FALSE(c.GetGroups(nullptr));
    // Loaded before its group exists: untinted until it is loaded again or the group is set.
    ASSERT_TRUE(c.LoadBitmap(kSkin, 0, FALSE));
    ASSERT_TRUE(c.LoadBitmap(kOther, 0, FALSE));
    c.AssignToGroup(kSkin, 7, kRed);
    c.AssignToGroup(kOther, 7, kRed);
    EXPECT_EQ(Pixel(kSkin, 0), kGrey);
    // The colour is the one the group already has, yet the bitmap is tinted now. What counts as
    // done is tracked for the bitmap and not just for the group.
    c.SetGroupColor(7, kRed, screen_);
    EXPECT_EQ(Pixel(kSkin, 0), RGB(191, 64, 64));
    c.LoadBitmap(kOther, 0, FALSE);
    EXPECT_EQ(Pixel(kOther, 0), RGB(191, 64, 64));

    // A second group takes the identifier from the first.
    c.AssignToGroup(kSkin, 2, kGreen);
    // The 99 already in the list shows that GetGroups appends and does not clear what the caller
    // passes in.
    std::vector<UINT> groups{99};
    EXPECT_TRUE(c.GetGroups(&groups));
    EXPECT_EQ(groups, (std::vector<UINT>{99, 2, 7}));
    c.SetGroupColor(7, kBlue, screen_);
    // The skin no longer follows group 7, but it keeps its red tint until the load below applies
    // the green of group 2.
    EXPECT_EQ(Pixel(kSkin, 0), RGB(191, 64, 64));
    EXPECT_EQ(Pixel(kOther, 0), RGB(64, 64, 191));
    c.LoadBitmap(kSkin, 0, FALSE);
    EXPECT_EQ(Pixel(kSkin, 0), RGB(64, 191, 64));
}

TEST_F(BitmapCacheTest, AFailedTintKeepsTheUntintedBitmapAndIsTriedAgain) {
    CBitmapCache& c = Cache();
    ASSERT_TRUE(c.LoadBitmap(kSkin, 0, FALSE));
    c.AssignToGroup(kSkin, 3, kRed);
    // The result is TRUE although no pixel changed, since it tells only that the group exists. The
    // tint must not be recorded as done, or the same colour would be skipped in the next call.
    EXPECT_TRUE(c.SetGroupColor(3, kRed, nullptr));  // the pixels cannot be read without a DC
    EXPECT_EQ(Pixel(kSkin, 0), kGrey);
    c.SetGroupColor(3, kRed, screen_);
    EXPECT_EQ(Pixel(kSkin, 0), RGB(191, 64, 64));
}

TEST_F(BitmapCacheTest, SkinsOfTheResourceLibraryAreGreyAndTakeTheTint) {
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr) << "the resource library is not beside the test program";
    AfxSetResourceHandle(library);
    CBitmapCache& c = Cache();
    for (UINT id : {16021u, 16022u}) {
        ASSERT_TRUE(c.LoadBitmap(id, 0, FALSE));
        CBitmap* plain = c.Find(id);
        ASSERT_NE(plain->GetSafeHandle(), nullptr) << id;
        BITMAP bm = {};
        plain->GetBitmap(&bm);
        ASSERT_GT(bm.bmWidth, 2);
        // Two corners and the centre stand for the whole image. They have to be grey, because the
        // expected values below assume the averaging that only grey pixels get.
        const POINT probes[] = {{0, 0}, {bm.bmWidth / 2, bm.bmHeight / 2}, {bm.bmWidth - 1, bm.bmHeight - 1}};
        std::vector<COLORREF> before;
        for (POINT p : probes) {
            const COLORREF v = PixelOf(*plain, p.x, p.y);
            EXPECT_TRUE(GetRValue(v) == GetGValue(v) && GetGValue(v) == GetBValue(v)) << id << " " << std::hex << v;
            // Noted before the group is assigned, because afterwards the cache hands out the
            // tinted pixels.
            before.push_back(v);
        }
        c.AssignToGroup(id, 1, kRed);
        c.SetGroupColor(1, kRed, screen_);
        for (size_t i = 0; i < before.size(); ++i) {
            const int g = GetRValue(before[i]);
            // The same integer average as above, worked out from each probe: a grey of 200 becomes
            // (227, 100, 100) under red.
            EXPECT_EQ(PixelOf(*c.Find(id), probes[i].x, probes[i].y), RGB((255 + g) / 2, g / 2, g / 2)) << id;
        }
        c.Release(id);
    }
    // The cache and the resource handle let go of the library before it is unloaded. TearDown
    // repeats both steps, which must do no harm the second time.
    CBitmapCache::DestroyInstance();
    AfxSetResourceHandle(saved_);
    FreeLibrary(library);
}

}  // namespace
