// The notification area on a real X server: the test's own connection stands in for the system
// tray (it owns _NET_SYSTEM_TRAY_S<screen> and docks what it is asked to, as a tray does); an
// icon added is docked, shows its picture over the face colour and its tip as its name, a change
// shows the new picture, and a deleted icon's window goes. Without a tray no icon is added.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/X11Probe.h"
#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#undef Display

#include "platform/user/DisplayX11.h"
#include "platform/user/NotifyIcon.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/platform/user/X11Fixture.h"

using namespace talvotest;

namespace {

// A 16x16 icon image: the left half opaque in the colour (0xRRGGBB), the right half clear.
std::vector<BYTE> IconImage(uint32_t rgb) {
    std::vector<BYTE> b;
    auto u16 = [&](unsigned v) {
        b.push_back(BYTE(v));
        b.push_back(BYTE(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    u32(40);
    u32(16);
    u32(32);  // colour and mask
    u16(1);
    u16(32);
    for (int i = 0; i < 6; ++i) u32(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) u32(x < 8 ? 0xFF000000u | rgb : 0);
    for (int y = 0; y < 16; ++y) {
        b.push_back(0x00);
        b.push_back(0xFF);
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

HICON MakeIcon(HINSTANCE module, WORD id, uint32_t rgb, std::vector<BYTE>* keep) {
    *keep = IconImage(rgb);
    // RT_ICON (3) image id in an RT_GROUP_ICON (14) directory of one entry, id + 100.
    const BYTE group[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, BYTE(keep->size()), BYTE(keep->size() >> 8), 0, 0,
                          BYTE(id), 0};
    static std::vector<std::vector<BYTE>> groups;
    groups.emplace_back(group, group + sizeof group);
    if (!ResourceRegisterData(module, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(id), keep->data(), DWORD(keep->size())) ||
        !ResourceRegisterData(module, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(id + 100), groups.back().data(),
                              DWORD(groups.back().size())))
        return nullptr;
    return LoadIconW(module, MAKEINTRESOURCEW(id + 100));
}

COLORREF WindowPixel(XDisplay* x, unsigned long window, int cx, int cy) {
    XImage* image = XGetImage(x, window, cx, cy, 1, 1, AllPlanes, ZPixmap);
    if (!image) return CLR_INVALID;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

std::vector<unsigned long> Children(XDisplay* x, unsigned long window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    std::vector<unsigned long> out;
    if (XQueryTree(x, window, &root, &parent, &children, &n)) {
        out.assign(children, children + n);
        if (children) XFree(children);
    }
    return out;
}

TEST_F(DisplayX11Test, TheSystemTrayDocksTheIconsAndShowsTheirPictures) {
    HINSTANCE module = ResourceModuleHandle(u"x11traytest.dll");
    std::vector<BYTE> redBytes, blueBytes;
    HICON red = MakeIcon(module, 31, 0xFF0000, &redBytes), blue = MakeIcon(module, 32, 0x0000FF, &blueBytes);
    ASSERT_TRUE(red && blue);
    HWND owner = make(kPlainClass, u"Tray owner", WS_POPUP, 0, 0, 10, 10);
    ASSERT_TRUE(owner);
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = 1;
    data.uFlags = NIF_ICON | NIF_TIP;
    data.hIcon = red;
    const std::u16string tip = u"MIDI activity";
    std::copy(tip.begin(), tip.end(), data.szTip);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data)) << "no tray on the screen yet";

    // The tray: a window of the test's connection that owns the selection.
    const int screen = DefaultScreen(probe);
    const ::Window tray = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 300, 300, 120, 40, 0, 0, 0);
    XMapWindow(probe, tray);
    const Atom selection = XInternAtom(probe, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    const Atom opcode = XInternAtom(probe, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetSelectionOwner(probe, selection, tray, CurrentTime);
    XSync(probe, False);
    ASSERT_EQ(XGetSelectionOwner(probe, selection), tray);

    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data)) << "added twice";
    unsigned long docked = 0;
    ASSERT_TRUE(pumpUntil([&] {
        while (XPending(probe) > 0) {
            XEvent e;
            XNextEvent(probe, &e);
            if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0)
                docked = static_cast<unsigned long>(e.xclient.data.l[2]);
        }
        return docked != 0;
    }));
    EXPECT_EQ(docked, DisplayX11TrayWindow(owner, 1));
    // The tray embeds it, as XEmbed asks: the icon says it wants to be mapped.
    const Atom info = XInternAtom(probe, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    ASSERT_EQ(Success, XGetWindowProperty(probe, docked, info, 0, 2, False, info, &type, &format, &items, &after, &value));
    ASSERT_EQ(items, 2u);
    EXPECT_EQ(reinterpret_cast<long*>(value)[1] & 1, 1);
    XFree(value);
    XReparentWindow(probe, docked, tray, 4, 4);
    XMapWindow(probe, docked);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, docked); }));
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(probe, docked, &name));
    EXPECT_STREQ(name, "MIDI activity");
    XFree(name);

    // Left half the icon's colour, right half the face showing through.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_TRUE(pumpUntil([&] { return WindowPixel(probe, docked, 3, 8) == RGB(255, 0, 0); }));
    EXPECT_EQ(WindowPixel(probe, docked, 12, 8), face);
    data.uFlags = NIF_ICON;
    data.hIcon = blue;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_TRUE(pumpUntil([&] { return WindowPixel(probe, docked, 3, 8) == RGB(0, 0, 255); }));
    EXPECT_EQ(WindowPixel(probe, docked, 12, 8), face);

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_TRUE(pumpUntil([&] { return Children(probe, tray).empty(); }));
    EXPECT_EQ(DisplayX11TrayWindow(owner, 1), 0u);
    // One left shown when the display closes goes with it.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    XDestroyWindow(probe, tray);
    XSync(probe, False);
}

}  // namespace
