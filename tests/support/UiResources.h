// What the program's resource library holds, read from the built library itself (loaded beside
// the program, none of its code run), and the pointer as the X server shows it (XFixes): a UI test
// compares what the user sees with the resource it should come from.
#pragma once

#include <dlfcn.h>

// As the other X helpers of the tests have it: Xlib's Display is XDisplay here.
#define Display XDisplay
#include <X11/Xlib.h>
#undef Display

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace talvotest {

// A cursor picture: ARGB pixels, rows top first, every clear pixel 0.
struct CursorPicture {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<uint32_t> argb;
    bool operator==(const CursorPicture&) const = default;
    explicit operator bool() const { return width > 0 && height > 0; }
};

namespace uiresources {

// The library's tables, as its resource compiler lays them out.
struct Entry {
    uint16_t type, id;
    const void* data;
    uint32_t size;
};
struct Text {
    unsigned id;
    const char16_t* text;
};

inline void* Library(const std::string& program) {
    const std::string path = (std::filesystem::path(program).parent_path() / "libZIZIZU14.so").string();
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

inline const Entry* Find(void* library, uint16_t type, uint16_t id) {
    auto table = reinterpret_cast<const Entry* (*)(size_t*)>(library ? dlsym(library, "TalvoModuleResources") : nullptr);
    size_t count = 0;
    const Entry* entries = table ? table(&count) : nullptr;
    for (size_t i = 0; i < count; ++i)
        if (entries[i].type == type && entries[i].id == id) return &entries[i];
    return nullptr;
}

// XFixes' image record.
struct ServerImage {
    short x, y;
    unsigned short width, height, xhot, yhot;
    unsigned long cursor_serial;
    unsigned long* pixels;
    Atom atom;
    const char* name;
};

}  // namespace uiresources

// String id of the library beside the program, as UTF-8; empty when it has none.
inline std::string ResourceText(const std::string& program, unsigned id) {
    void* library = uiresources::Library(program);
    auto table = reinterpret_cast<const uiresources::Text* (*)(size_t*)>(
        library ? dlsym(library, "TalvoModuleStrings") : nullptr);
    size_t count = 0;
    const uiresources::Text* texts = table ? table(&count) : nullptr;
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (texts[i].id != id) continue;
        for (const char16_t* c = texts[i].text; *c; ++c) {
            const unsigned u = *c;
            if (u < 0x80) {
                out += char(u);
            } else if (u < 0x800) {
                out += char(0xC0 | (u >> 6));
                out += char(0x80 | (u & 0x3F));
            } else {
                out += char(0xE0 | (u >> 12));
                out += char(0x80 | ((u >> 6) & 0x3F));
                out += char(0x80 | (u & 0x3F));
            }
        }
        break;
    }
    if (library) dlclose(library);
    return out;
}

// A bitmap of the library beside the program as COLORREFs, rows top first (its 24-bit DIB: a
// BITMAPINFOHEADER, B G R rows bottom first, each padded to four bytes); empty when it has none.
struct ResourcePicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y * width + x)]; }
    explicit operator bool() const { return width > 0 && height > 0; }
};
inline ResourcePicture ResourceBitmap(const std::string& program, uint16_t id) {
    ResourcePicture p;
    void* library = uiresources::Library(program);
    if (const uiresources::Entry* e = uiresources::Find(library, 2, id); e && e->size >= 40) {
        const auto* b = static_cast<const uint8_t*>(e->data);
        int32_t size[2];
        uint16_t bits = 0;
        std::memcpy(size, b + 4, 8);
        std::memcpy(&bits, b + 14, 2);
        const int w = size[0], h = size[1], stride = (w * 3 + 3) & ~3;
        if (bits == 24 && w > 0 && h > 0 && e->size >= 40 + uint32_t(stride * h)) {
            p = {w, h, std::vector<uint32_t>(size_t(w * h))};
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* px = b + 40 + size_t(h - 1 - y) * stride + size_t(x) * 3;
                    p.pixels[size_t(y * w + x)] = uint32_t(px[2]) | uint32_t(px[1]) << 8 | uint32_t(px[0]) << 16;
                }
        }
    }
    if (library) dlclose(library);
    return p;
}

// Cursor id of the library beside the program (its group's one image: the hot spot, a
// BITMAPINFOHEADER of twice the height, 32-bit B G R A rows bottom first, the AND mask).
inline CursorPicture ResourceCursor(const std::string& program, uint16_t id) {
    CursorPicture p;
    void* library = uiresources::Library(program);
    const uiresources::Entry* group = uiresources::Find(library, 12, id);
    if (group && group->size >= 20) {
        uint16_t image = 0;
        std::memcpy(&image, static_cast<const uint8_t*>(group->data) + 18, 2);
        if (const uiresources::Entry* e = uiresources::Find(library, 1, image); e && e->size >= 44) {
            const auto* b = static_cast<const uint8_t*>(e->data);
            uint16_t hot[2];
            int32_t size[2];
            std::memcpy(hot, b, 4);
            std::memcpy(size, b + 8, 8);
            const int w = size[0], h = size[1] / 2;
            if (w > 0 && h > 0 && e->size >= 44 + uint32_t(w * h * 4)) {
                p = {w, h, hot[0], hot[1], std::vector<uint32_t>(size_t(w * h))};
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* px = b + 44 + (size_t(h - 1 - y) * w + x) * 4;
                        p.argb[size_t(y * w + x)] =
                            px[3] ? (uint32_t(px[3]) << 24 | uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0]) : 0;
                    }
            }
        }
    }
    if (library) dlclose(library);
    return p;
}

// The pointer's picture as the server shows it now; empty without libXfixes (which stays loaded:
// the display keeps its extension hooks until it closes).
inline CursorPicture ServerCursor(XDisplay* display) {
    CursorPicture p;
    static void* fixes = dlopen("libXfixes.so.3", RTLD_NOW);
    auto get = reinterpret_cast<uiresources::ServerImage* (*)(XDisplay*)>(fixes ? dlsym(fixes, "XFixesGetCursorImage") : nullptr);
    XSync(display, False);
    if (uiresources::ServerImage* image = get ? get(display) : nullptr) {
        p = {image->width, image->height, image->xhot, image->yhot, std::vector<uint32_t>(size_t(image->width * image->height))};
        for (size_t i = 0; i < p.argb.size(); ++i) {
            const uint32_t v = uint32_t(image->pixels[i] & 0xFFFFFFFFu);
            p.argb[i] = (v >> 24) ? v : 0;
        }
        XFree(image);
    }
    return p;
}

}  // namespace talvotest
