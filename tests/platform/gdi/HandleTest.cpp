// Handles of deleted objects and DCs fail as on Windows and never reach the freed object, even
// after new objects took their place in the handle table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/Errors.h"

namespace {

HGDIOBJ any(GdiHandle h) { return h.h; }

struct Kind {
    const char* name;
    std::function<HGDIOBJ()> make;
};

HGDIOBJ makeBitmap() {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    HBITMAP b = CreateCompatibleBitmap(screen, 8, 8);
    DeleteDC(screen);
    return any(b);
}

HGDIOBJ makePalette() {
    struct {
        WORD version = 0x300, count = 1;
        PALETTEENTRY e{1, 2, 3, 0};
    } lp;
    return any(CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp)));
}

HGDIOBJ makeFont() {
    LOGFONTW lf{};
    lf.lfHeight = -12;
    return any(CreateFontIndirectW(&lf));
}

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"pen", [] { return any(CreatePen(PS_SOLID, 1, RGB(1, 2, 3))); }},
        {"brush", [] { return any(CreateSolidBrush(RGB(1, 2, 3))); }},
        {"hatch brush", [] { return any(CreateHatchBrush(HS_CROSS, RGB(1, 2, 3))); }},
        {"font", makeFont},
        {"bitmap", makeBitmap},
        {"region", [] { return any(CreateRectRgn(0, 0, 4, 4)); }},
        {"palette", makePalette},
    };
    return k;
}

// Every use of a stale object handle: the Windows failure value and ERROR_INVALID_HANDLE.
void expectStale(GdiHandle handle, const std::string& what) {
    HGDIOBJ h = handle.h;
    SCOPED_TRACE(what);
    HDC dc = CreateCompatibleDC(nullptr);
    BYTE buf[256];
    SetLastError(0);
    EXPECT_EQ(GetObjectW(h, sizeof buf, buf), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetObjectW(h, 0, nullptr), 0);
    EXPECT_EQ(GetObjectType(h), 0u);
    SetLastError(0);
    EXPECT_EQ(SelectObject(dc, h), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SelectPalette(dc, reinterpret_cast<HPALETTE>(h), FALSE), nullptr);
    RECT rc{0, 0, 4, 4};
    // (FillRect takes small values as system colour numbers plus one.)
    if (reinterpret_cast<uintptr_t>(h) > COLOR_MENUBAR + 1) {
        EXPECT_EQ(FillRect(dc, &rc, reinterpret_cast<HBRUSH>(h)), 0);
    }
    EXPECT_EQ(CombineRgn(reinterpret_cast<HRGN>(h), reinterpret_cast<HRGN>(h), nullptr, RGN_COPY), ERROR);
    EXPECT_EQ(GetRgnBox(reinterpret_cast<HRGN>(h), &rc), ERROR);
    EXPECT_EQ(GetPaletteEntries(reinterpret_cast<HPALETTE>(h), 0, 0, nullptr), 0u);
    EXPECT_EQ(CreatePatternBrush(reinterpret_cast<HBITMAP>(h)), nullptr);
    EXPECT_EQ(GetBitmapBits(reinterpret_cast<HBITMAP>(h), sizeof buf, buf), 0);
    DeleteDC(dc);
}

TEST(GdiHandles, DeletedObjectHandlesStayInvalidWhenTheirPlaceIsTaken) {
    for (const Kind& k : kinds()) {
        HGDIOBJ stale = k.make();
        ASSERT_NE(stale, nullptr) << k.name;
        EXPECT_NE(GetObjectType(stale), 0u) << k.name;
        ASSERT_TRUE(DeleteObject(stale)) << k.name;
        expectStale(stale, std::string(k.name) + " just deleted");

        // New objects of every kind, many times over, take the freed places in the table.
        std::vector<HGDIOBJ> fresh;
        for (int round = 0; round < 200; ++round)
            for (const Kind& other : kinds()) fresh.push_back(other.make());
        for (HGDIOBJ f : fresh) {
            ASSERT_NE(f, nullptr);
            EXPECT_NE(f, stale) << k.name << ": a stale handle came back";
        }
        expectStale(stale, std::string(k.name) + " after new objects");
        // The stale handle's DeleteObject above did not delete any of them.
        for (HGDIOBJ f : fresh) EXPECT_TRUE(DeleteObject(f));
    }
}

TEST(GdiHandles, DeletedDCHandlesFail) {
    HDC stale = CreateCompatibleDC(nullptr);
    ASSERT_NE(stale, nullptr);
    ASSERT_TRUE(DeleteDC(stale));
    std::vector<HDC> fresh;
    for (int i = 0; i < 100; ++i) fresh.push_back(CreateCompatibleDC(nullptr));
    for (HDC f : fresh) EXPECT_NE(f, stale);

    HPEN pen = CreatePen(PS_SOLID, 1, RGB(9, 9, 9));
    RECT rc{0, 0, 2, 2};
    SetLastError(0);
    EXPECT_FALSE(DeleteDC(stale));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SelectObject(stale, pen), nullptr);
    EXPECT_EQ(GetCurrentObject(stale, OBJ_PEN), nullptr);
    EXPECT_EQ(GetObjectType(stale), 0u);
    EXPECT_FALSE(DeleteObject(stale));
    EXPECT_EQ(SaveDC(stale), 0);
    EXPECT_FALSE(RestoreDC(stale, -1));
    EXPECT_EQ(GetDeviceCaps(stale, BITSPIXEL), 0);
    EXPECT_EQ(SetTextColor(stale, RGB(1, 1, 1)), CLR_INVALID);
    EXPECT_EQ(GetPixel(stale, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(stale, 0, 0, 0), static_cast<COLORREF>(-1));
    EXPECT_EQ(FillRect(stale, &rc, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_FALSE(TextOutW(stale, 0, 0, u"x", 1));
    EXPECT_FALSE(BitBlt(stale, 0, 0, 1, 1, fresh[0], 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(fresh[0], 0, 0, 1, 1, stale, 0, 0, SRCCOPY));
    EXPECT_EQ(CreateCompatibleDC(stale), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(stale, 2, 2), nullptr);
    // A DC is no drawing object, and an object is no DC.
    EXPECT_FALSE(DeleteObject(fresh[0]));
    EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(pen)));
    EXPECT_EQ(SelectObject(fresh[0], fresh[1]), nullptr);
    DeleteObject(pen);
    for (HDC f : fresh) EXPECT_TRUE(DeleteDC(f));
}

// An object deleted while selected lives until it is deselected; then its handle is stale.
TEST(GdiHandles, ObjectDeletedWhileSelectedGoesWhenDeselected) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    HGDIOBJ old = SelectObject(dc, brush);
    EXPECT_TRUE(DeleteObject(brush));
    LOGBRUSH lb{};
    EXPECT_EQ(GetObjectW(brush, sizeof lb, &lb), static_cast<int>(sizeof lb)) << "still selected";
    EXPECT_EQ(lb.lbColor, RGB(10, 20, 30));
    EXPECT_EQ(SelectObject(dc, old), any(brush));
    expectStale(brush, "deselected after delete");
    // A bitmap selected in a memory DC cannot be deleted at all.
    HGDIOBJ bmp = makeBitmap();
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    EXPECT_FALSE(DeleteObject(bmp));
    SelectObject(dc, oldBmp);
    EXPECT_TRUE(DeleteObject(bmp));
    expectStale(bmp, "bitmap");
    DeleteDC(dc);
}

TEST(GdiHandles, MadeUpValuesAreNoHandles) {
    int local = 0;
    const HGDIOBJ values[] = {
        reinterpret_cast<HGDIOBJ>(uintptr_t{1}),          reinterpret_cast<HGDIOBJ>(uintptr_t{COLOR_WINDOW + 1}),
        reinterpret_cast<HGDIOBJ>(uintptr_t{0xFFFF}),      reinterpret_cast<HGDIOBJ>(uintptr_t{0x7FFFFFFF}),
        reinterpret_cast<HGDIOBJ>(~uintptr_t{0}),          reinterpret_cast<HGDIOBJ>(&local),
    };
    for (HGDIOBJ v : values) expectStale(v, std::to_string(reinterpret_cast<uintptr_t>(v)));
}

// A full table refuses new objects without harm to the live ones, and takes them again when
// objects are deleted.
TEST(GdiHandles, FullTableRefusesNewObjects) {
    HGDIOBJ keep = any(CreateSolidBrush(RGB(5, 6, 7)));
    std::vector<HRGN> made;
    HRGN r;
    while ((r = CreateRectRgn(0, 0, 1, 1)) != nullptr) {
        made.push_back(r);
        ASSERT_LT(made.size(), 70000u) << "the table has no end";
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_GT(made.size(), 60000u);
    EXPECT_EQ(CreateCompatibleDC(nullptr), nullptr);
    EXPECT_EQ(CreatePen(PS_SOLID, 1, 0), nullptr);
    LOGBRUSH lb{};
    EXPECT_EQ(GetObjectW(keep, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(5, 6, 7));
    for (HRGN m : made) ASSERT_TRUE(DeleteObject(m));
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_NE(dc, nullptr);
    DeleteDC(dc);
    DeleteObject(keep);
}

}  // namespace
