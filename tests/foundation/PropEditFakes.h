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
    FakeSkinCache();
    ~FakeSkinCache();
    FakeSkinCache(const FakeSkinCache&) = delete;
    FakeSkinCache& operator=(const FakeSkinCache&) = delete;

    // The bitmap that loading the id gives.
    void Provide(UINT id, COLORREF colour, int width = 40, int height = 20);
    int References(UINT id) const;

private:
    static FakeSkinCache*& Current();
    BOOL Load(UINT id);
    CBitmap* Find(UINT id);
    BOOL Release(UINT id);

    std::map<UINT, std::unique_ptr<CBitmap>> m_bitmaps;
    std::map<UINT, int> m_refs;
};

}  // namespace proptest
