// A stream passed through without the batchable mark, so that saves and loads through it take
// the operations one call at a time with no buffered session; and the bytes of the block behind a
// global-memory stream, as GlobalSize gives them.
#pragma once

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/Stream.h"
#include "platform/win/Memory.h"

namespace talvotest {

// Each stream call goes on to the inner stream with its arguments unchanged, so position, size and
// data are shared with anyone else using that stream. No reference is taken on it: the inner
// stream must outlive the wrapper.
class CUnbatchedStream final : public IStream {
public:
    explicit CUnbatchedStream(IStream* inner) : m_inner(inner) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // Any other interface id is refused here and not asked of the inner stream, which is what
        // keeps a mark found through QueryInterface hidden.
        if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
            *object = static_cast<IStream*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants and Release never deletes, so the creator owns the object and must
    // keep it alive while it is in use.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* got) override { return m_inner->Read(pv, cb, got); }
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* put) override { return m_inner->Write(pv, cb, put); }
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override { return m_inner->Seek(move, origin, now); }
    STDMETHOD(SetSize)(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
    STDMETHOD(CopyTo)(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* got, ULARGE_INTEGER* put) override {
        return m_inner->CopyTo(to, cb, got, put);
    }
    STDMETHOD(Commit)(DWORD flags) override { return m_inner->Commit(flags); }
    STDMETHOD(Revert)() override { return m_inner->Revert(); }
    STDMETHOD(LockRegion)(ULARGE_INTEGER at, ULARGE_INTEGER cb, DWORD type) override { return m_inner->LockRegion(at, cb, type); }
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER at, ULARGE_INTEGER cb, DWORD type) override {
        return m_inner->UnlockRegion(at, cb, type);
    }
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override { return m_inner->Stat(stat, flags); }
    // The clone is the inner stream's own and comes back unwrapped.
    STDMETHOD(Clone)(IStream** out) override { return m_inner->Clone(out); }

private:
    IStream* m_inner;
};

inline std::vector<BYTE> GlobalBlockBytes(IStream* stream) {
    // The handle still belongs to the stream, so it is unlocked below but not freed.
    HGLOBAL block = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
    // The block's size can exceed the stream's length, so the result may end in bytes that were
    // never written.
    std::vector<BYTE> out(GlobalSize(block));
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
    if (p && !out.empty()) std::copy(p, p + out.size(), out.begin());
    GlobalUnlock(block);
    return out;
}

}  // namespace talvotest
