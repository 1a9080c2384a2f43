#include "foundation/KeyName.h"

#include <string>

#include "platform/user/Input.h"

namespace {
constexpr BYTE kVirtual = 0x01, kShift = 0x04, kCtrl = 0x08, kAlt = 0x10;
}  // namespace

CString GetKeyName(BYTE flags, WORD key) {
    CString out, part;
    auto add = [&](UINT id) {
        part.LoadString(id);
        out += part;
        out += u"+";
    };
    if (flags & kCtrl) add(16453);
    if (flags & kAlt) add(16455);
    if ((flags & kShift) && (flags & kVirtual)) add(16454);
    if (!(flags & kVirtual)) {
        WCHAR c = WCHAR(key);
        if (flags & kShift) {
            const WCHAR* from = u"`-=\\[];',./";
            const WCHAR* to = u"~_+|{}:\"<>?";
            const WCHAR* at = std::char_traits<WCHAR>::find(from, 11, c);
            c = at ? to[at - from] : u' ';
        }
        out += CString(&c, 1);
        return out;
    }
    struct Named {
        WORD vk;
        UINT id;
    };
    static const Named named[] = {{VK_PAUSE, 17873}, {VK_PRIOR, 16462}, {VK_NEXT, 16463},   {VK_END, 16457},
                                  {VK_HOME, 16456},  {VK_LEFT, 16458},  {VK_UP, 16460},     {VK_RIGHT, 16459},
                                  {VK_DOWN, 16461},  {VK_INSERT, 17064}, {VK_DELETE, 17840}, {108, 17925},
                                  {VK_DECIMAL, 17831}, {VK_DIVIDE, 17827}, {VK_NUMLOCK, 17872}};
    for (const Named& n : named)
        if (n.vk == key) {
            part.LoadString(n.id);
            return out + part;
        }
    WCHAR buf[65] = {};
    const LONG scan = LONG(MapVirtualKeyW(key, 0 /* MAPVK_VK_TO_VSC */)) << 16;
    if (GetKeyNameTextW(scan, buf, 64) > 0) return out + CString(buf);
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
        WCHAR c = WCHAR(key);
        return out + CString(&c, 1);
    }
    return out;
}
