// Stand-ins for the framework services the property-edit controls reach through
// PropEditEnvironment: the spin window and the skin bitmap cache.
#pragma once

#include <map>
#include <memory>

#include "foundation/PropEditCtrl.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Window.h"

namespace proptest {

// A plain child window where the framework would make its spin buttons.
class FakeSpin : public CWnd {};
inline CWnd* MakeSpin(CWnd*, const RECT& rect, CWnd* parent, UINT id) {
    auto* spin = new FakeSpin;
    if (!spin->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, rect, parent, id)) {
        delete spin;
        return nullptr;
    }
    return spin;
}

// The skin bitmap cache: each id it is given is a solid bitmap of one colour; loads and releases
// are counted.
class FakeSkinCache {
public:
    FakeSkinCache() {
        Current() = this;
        PropEditEnvironment& env = PropEditEnv();
        env.loadSkinBitmap = [](UINT id) { return Current()->Load(id); };
        env.findSkinBitmap = [](UINT id) { return Current()->Find(id); };
        env.releaseSkinBitmap = [](UINT id) { return Current()->Release(id); };
    }
    ~FakeSkinCache() {
        PropEditEnvironment& env = PropEditEnv();
        env.loadSkinBitmap = nullptr;
        env.findSkinBitmap = nullptr;
        env.releaseSkinBitmap = nullptr;
        Current() = nullptr;
    }
    FakeSkinCache(const FakeSkinCache&) = delete;
    FakeSkinCache& operator=(const FakeSkinCache&) = delete;

    // The bitmap that loading the id gives.
    void Provide(UINT id, COLORREF colour, int width = 40, int height = 20) {
        auto bitmap = std::make_unique<CBitmap>();
        HDC screen = CreateCompatibleDC(nullptr);
        bitmap->Attach(reinterpret_cast<HGDIOBJ>(CreateBitmap(width, height, 1, 32, nullptr)));
        HGDIOBJ old = SelectObject(screen, static_cast<HBITMAP>(*bitmap));
        RECT all = {0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(screen, &all, brush);
        DeleteObject(brush);
        SelectObject(screen, old);
        DeleteDC(screen);
        m_bitmaps[id] = std::move(bitmap);
    }
    int References(UINT id) const {
        auto it = m_refs.find(id);
        return it == m_refs.end() ? 0 : it->second;
    }

private:
    static FakeSkinCache*& Current() {
        static FakeSkinCache* current = nullptr;
        return current;
    }
    BOOL Load(UINT id) {
        ++m_refs[id];
        return TRUE;
    }
    CBitmap* Find(UINT id) {
        auto it = m_bitmaps.find(id);
        return References(id) > 0 && it != m_bitmaps.end() ? it->second.get() : nullptr;
    }
    BOOL Release(UINT id) {
        if (References(id) <= 0) return FALSE;
        --m_refs[id];
        return TRUE;
    }

    std::map<UINT, std::unique_ptr<CBitmap>> m_bitmaps;
    std::map<UINT, int> m_refs;
};

}  // namespace proptest
