#include "platform/user/TrayIconsX11.h"

#include <unistd.h>

#include <string>

#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Display

#include "platform/gdi/Gdi.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Text.h"

namespace talvo::user {

namespace {

constexpr long kRequestDock = 0;
constexpr long kXembedMapped = 1;

}  // namespace

BITMAPINFO TopDownRows(int width, int height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

bool ReadBitmapPixels(HBITMAP bitmap, int width, int height, std::vector<uint32_t>* pixels) {
    BITMAPINFO info = TopDownRows(width, height);
    pixels->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels->data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    return lines == height;
}

bool TrayPictureOf(HICON icon, COLORREF face, TrayPicture* out) {
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) return false;
    BITMAP bm = {};
    std::vector<uint32_t> colour, mask;
    bool ok = info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0 &&
              bm.bmWidth <= 256 && bm.bmHeight <= 256 && ReadBitmapPixels(info.hbmColor, bm.bmWidth, bm.bmHeight, &colour);
    if (ok && info.hbmMask) ReadBitmapPixels(info.hbmMask, bm.bmWidth, bm.bmHeight, &mask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (!ok) return false;
    bool alpha = false;
    for (uint32_t p : colour) alpha = alpha || (p >> 24) != 0;
    const uint32_t fr = GetRValue(face), fg = GetGValue(face), fb = GetBValue(face);
    out->width = bm.bmWidth;
    out->height = bm.bmHeight;
    out->pixels.resize(colour.size());
    for (size_t i = 0; i < colour.size(); ++i) {
        const uint32_t p = colour[i];
        uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (alpha) {
            // Premultiplied: the face shows through what the icon leaves.
            const uint32_t rest = 255 - (p >> 24);
            r += fr * rest / 255;
            g += fg * rest / 255;
            b += fb * rest / 255;
        } else if (i < mask.size() && (mask[i] & 0xFFFFFF) != 0) {
            r = fr;
            g = fg;
            b = fb;
        }
        out->pixels[i] = (std::min<uint32_t>(r, 255) << 16) | (std::min<uint32_t>(g, 255) << 8) | std::min<uint32_t>(b, 255);
    }
    return true;
}

TrayIconsX11::TrayIconsX11(XDisplay* dpy, int screen, unsigned long root, unsigned long pidAtom)
    : m_dpy(dpy), m_screen(screen), m_root(root), m_pidAtom(pidAtom) {}

TrayIconsX11::~TrayIconsX11() {
    for (auto& [key, icon] : m_icons) {
        XDestroyWindow(m_dpy, icon.window);
        if (icon.pixmap) XFreePixmap(m_dpy, icon.pixmap);
    }
}

unsigned long TrayIconsX11::WindowOf(HWND owner, UINT id) const {
    auto it = m_icons.find({owner, id});
    return it == m_icons.end() ? 0 : it->second.window;
}

void TrayIconsX11::SetPicture(Icon& icon, const TrayPicture& picture) {
    const int depth = DefaultDepth(m_dpy, m_screen);
    Visual* visual = DefaultVisual(m_dpy, m_screen);
    const Pixmap pixmap = XCreatePixmap(m_dpy, m_root, static_cast<unsigned>(picture.width),
                                        static_cast<unsigned>(picture.height), static_cast<unsigned>(depth));
    XImage* image = XCreateImage(m_dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height), 32, 0);
    if (image) {
        // Each pixel through XPutPixel: the server's byte order and masks, whatever they are.
        image->data = static_cast<char*>(malloc(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(picture.height)));
        if (image->data) {
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x) {
                    const uint32_t p = picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)];
                    XColor c = {};
                    c.red = static_cast<unsigned short>(((p >> 16) & 0xFF) * 257);
                    c.green = static_cast<unsigned short>(((p >> 8) & 0xFF) * 257);
                    c.blue = static_cast<unsigned short>((p & 0xFF) * 257);
                    const unsigned long pixel = visual->c_class == TrueColor
                                                    ? ((static_cast<unsigned long>(c.red) * visual->red_mask / 65535) & visual->red_mask) |
                                                          ((static_cast<unsigned long>(c.green) * visual->green_mask / 65535) & visual->green_mask) |
                                                          ((static_cast<unsigned long>(c.blue) * visual->blue_mask / 65535) & visual->blue_mask)
                                                    : (XAllocColor(m_dpy, DefaultColormap(m_dpy, m_screen), &c) ? c.pixel : 0);
                    XPutPixel(image, x, y, pixel);
                }
            GC gc = XCreateGC(m_dpy, pixmap, 0, nullptr);
            XPutImage(m_dpy, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(picture.width),
                      static_cast<unsigned>(picture.height));
            XFreeGC(m_dpy, gc);
        }
        XDestroyImage(image);  // frees the data too
    }
    XSetWindowBackgroundPixmap(m_dpy, icon.window, pixmap);
    XResizeWindow(m_dpy, icon.window, static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height));
    XClearWindow(m_dpy, icon.window);
    if (icon.pixmap) XFreePixmap(m_dpy, icon.pixmap);
    icon.pixmap = pixmap;
}

void TrayIconsX11::SetTip(Icon& icon, const std::u16string& tip) {
    const std::string text = Utf16ToUtf8(tip);
    XChangeProperty(m_dpy, icon.window, XInternAtom(m_dpy, "_NET_WM_NAME", False), XInternAtom(m_dpy, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XStoreName(m_dpy, icon.window, text.c_str());
}

bool TrayIconsX11::Apply(DWORD message, HWND owner, UINT id, const TrayPicture* picture, const std::u16string* tip) {
    auto it = m_icons.find({owner, id});
    switch (message) {
    case 0: {  // NIM_ADD
        if (it != m_icons.end()) return false;
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(m_screen);
        const ::Window tray = XGetSelectionOwner(m_dpy, XInternAtom(m_dpy, name.c_str(), False));
        if (tray == None) return false;
        Icon icon;
        icon.window = XCreateSimpleWindow(m_dpy, m_root, 0, 0, 16, 16, 0, 0, 0);
        const long xembed[2] = {0, kXembedMapped};
        const Atom info = XInternAtom(m_dpy, "_XEMBED_INFO", False);
        XChangeProperty(m_dpy, icon.window, info, info, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(xembed), 2);
        const long pid = static_cast<long>(getpid());
        XChangeProperty(m_dpy, icon.window, m_pidAtom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        if (picture) SetPicture(icon, *picture);
        if (tip) SetTip(icon, *tip);
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = tray;
        e.xclient.message_type = XInternAtom(m_dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = kRequestDock;
        e.xclient.data.l[2] = static_cast<long>(icon.window);
        XSendEvent(m_dpy, tray, False, NoEventMask, &e);
        m_icons.emplace(std::make_pair(owner, id), icon);
        XFlush(m_dpy);
        return true;
    }
    case 1:  // NIM_MODIFY
        if (it == m_icons.end()) return false;
        if (picture) SetPicture(it->second, *picture);
        if (tip) SetTip(it->second, *tip);
        XFlush(m_dpy);
        return true;
    case 2:  // NIM_DELETE
        if (it == m_icons.end()) return false;
        XDestroyWindow(m_dpy, it->second.window);
        if (it->second.pixmap) XFreePixmap(m_dpy, it->second.pixmap);
        m_icons.erase(it);
        XFlush(m_dpy);
        return true;
    default:
        return false;
    }
}

}  // namespace talvo::user
