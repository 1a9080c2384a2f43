/*
 * Puts a counting bitmap cache behind the skin functions of the property-edit environment for as
 * long as the object lives. The environment's functions reach the object through one static
 * pointer, so just one instance may exist at a time: a second would take over the pointer, and
 * destroying either would clear it.
 */
#include "tests/foundation/PropEditFakes.h"

namespace proptest {

FakeSkinCache::FakeSkinCache() {
    Current() = this;
    PropEditEnvironment& env = PropEditEnv();
    env.loadSkinBitmap = [](UINT id) { return Current()->Load(id); };
    env.findSkinBitmap = [](UINT id) { return Current()->Find(id); };
    env.releaseSkinBitmap = [](UINT id) { return Current()->Release(id); };
}

FakeSkinCache::~FakeSkinCache() {
    PropEditEnvironment& env = PropEditEnv();
    env.loadSkinBitmap = nullptr;
    env.findSkinBitmap = nullptr;
    env.releaseSkinBitmap = nullptr;
    Current() = nullptr;
}

void FakeSkinCache::Provide(UINT id, COLORREF colour, int width, int height) {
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
    // Providing an id again deletes its earlier bitmap, so a pointer obtained from Find is dead
    // after that.
    m_bitmaps[id] = std::move(bitmap);
}

int FakeSkinCache::References(UINT id) const {
    auto it = m_refs.find(id);
    return it == m_refs.end() ? 0 : it->second;
}

FakeSkinCache*& FakeSkinCache::Current() {
    static FakeSkinCache* current = nullptr;
    return current;
}

BOOL FakeSkinCache::Load(UINT id) {
    ++m_refs[id];
    return TRUE;
}

CBitmap* FakeSkinCache::Find(UINT id) {
    auto it = m_bitmaps.find(id);
    // A provided bitmap stays hidden until its id has been loaded, and again once the last
    // reference is released.
    return References(id) > 0 && it != m_bitmaps.end() ? it->second.get() : nullptr;
}

BOOL FakeSkinCache::Release(UINT id) {
    // Refusing here keeps the count from going below zero.
    if (References(id) <= 0) return FALSE;
    --m_refs[id];
    return TRUE;
}

}  // namespace proptest
