// The notification area on an X server: each icon is a small window that the system tray of the
// screen (the owner of _NET_SYSTEM_TRAY_S<screen>) is asked to dock, by the XEmbed tray protocol.
// Its picture is the window's background, so the server repaints it with no help from the
// program; a tip is the window's name. Every call is made with the display locked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/Types.h"

typedef struct _XDisplay XDisplay;
struct tagBITMAPINFO;

namespace talvo::user {

// An icon's pixels composed over the face colour, 0x00RRGGBB, rows top first.
struct TrayPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
// The header of 32-bit rows, top row first.
::tagBITMAPINFO TopDownRows(int width, int height);
// A bitmap's pixels as 32-bit rows, top row first; false when they cannot all be read.
bool ReadBitmapPixels(HBITMAP bitmap, int width, int height, std::vector<uint32_t>* pixels);
// The icon's picture; false when it is no icon. Takes no display lock (GDI only).
bool TrayPictureOf(HICON icon, COLORREF face, TrayPicture* out);

class TrayIconsX11 {
public:
    TrayIconsX11(XDisplay* dpy, int screen, unsigned long root, unsigned long pidAtom);
    ~TrayIconsX11();
    TrayIconsX11(const TrayIconsX11&) = delete;
    TrayIconsX11& operator=(const TrayIconsX11&) = delete;

    // NIM_ADD (false without a tray, or when the icon is there already), NIM_MODIFY and
    // NIM_DELETE (false for an icon not there). picture: the new icon's, when the data has one.
    bool Apply(DWORD message, HWND owner, UINT id, const TrayPicture* picture, const std::u16string* tip);
    // The X window of an icon shown (0: none).
    unsigned long WindowOf(HWND owner, UINT id) const;

private:
    struct Icon {
        unsigned long window = 0;
        unsigned long pixmap = 0;
    };
    void SetPicture(Icon& icon, const TrayPicture& picture);
    void SetTip(Icon& icon, const std::u16string& tip);

    XDisplay* m_dpy;
    int m_screen;
    unsigned long m_root;
    unsigned long m_pidAtom;
    std::map<std::pair<HWND, UINT>, Icon> m_icons;
};

}  // namespace talvo::user
