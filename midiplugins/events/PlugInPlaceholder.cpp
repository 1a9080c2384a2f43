/*
 * One COM object copies events and live input straight through while holding an opaque block of
 * state for a later save. The factory at the end hands it out with a single reference. The class
 * id, name and state size arrive through setters, and a known size has to be set before Load,
 * which uses it to decide how many bytes to take. Save and GetSizeMax work from the bytes Load
 * kept, and GetClassID answers the id that was set, not one of its own. Only the reference count
 * is atomic; no lock guards the other fields.
 */
#include "midiplugins/events/PlugInPlaceholder.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com/Persist.h"

namespace {

class CPlugInPlaceholder final : public IMfxEventFilter, public IPersistStream, public IPlugInPlaceholder {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // Each base brings its own IUnknown, so IUnknown is answered through one fixed base: COM
        // callers compare that pointer to tell whether two faces belong to the same object.
        if (riid == IID_IUnknown || riid == IID_IMfxEventFilter) *object = static_cast<IMfxEventFilter*>(this);
        else if (riid == IID_IPersist || riid == IID_IPersistStream) *object = static_cast<IPersistStream*>(this);
        else if (riid == IID_IPlugInPlaceholder) *object = static_cast<IPlugInPlaceholder*>(this);
        else *object = nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        // The decrement's own result is tested, not a second read of m_refs, so just one of
        // several releasing threads sees zero and deletes.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    STDMETHOD(AttachContext)(IUnknown*) override { return S_OK; }
    STDMETHOD(DetachContext)() override { return S_OK; }
    STDMETHOD(OnPlayStart)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(ProcessEvents)(LONG, LONG, IMfxEventQueue* input, IMfxEventQueue* output) override {
        if (!input || !output) return E_POINTER;
        int count = 0;
        HRESULT hr = input->GetEventCount(&count);
        // The first failure ends the copy and is returned; events inserted before it stay in the
        // output.
        for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
            MfxEvent e;
            hr = input->GetEventAt(i, &e);
            if (SUCCEEDED(hr)) hr = output->InsertEvent(&e);
        }
        return hr;
    }
    STDMETHOD(FilterInput)(IMfxDataQueue* input, IMfxDataQueue* output) override {
        if (!input || !output) return E_POINTER;
        int count = 0;
        HRESULT hr = input->GetCount(&count);
        for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
            MfxData d;
            hr = input->GetAt(i, &d);
            if (SUCCEEDED(hr)) hr = output->Add(&d);
        }
        return hr;
    }

    // The missing effect's class, so a save writes what the file held.
    STDMETHOD(GetClassID)(CLSID* classId) override {
        if (!classId) return E_POINTER;
        *classId = m_original;
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    // Keeps the bytes up to the size it was told (all of the stream without one).
    STDMETHOD(Load)(IStream* stream) override {
        if (!stream) return E_POINTER;
        std::vector<BYTE> bytes;
        BYTE piece[4096];
        for (;;) {
            // With a size of 5000 the reads ask for 4096, then 904, then stop at 0, so data that
            // follows in the stream is left unread. Without a size each read asks for a full piece
            // until one comes back short.
            const size_t want = m_sizeKnown ? std::min<size_t>(sizeof piece, m_size - bytes.size()) : sizeof piece;
            if (want == 0) break;
            ULONG got = 0;
            const HRESULT hr = stream->Read(piece, static_cast<ULONG>(want), &got);
            if (FAILED(hr)) return hr;
            bytes.insert(bytes.end(), piece, piece + got);
            if (got < want) break;
        }
        // A stream that ends before the promised size fails here, ahead of the swap, so the state
        // held before the call survives any failed load.
        if (m_sizeKnown && bytes.size() != m_size) return STG_E_READFAULT;
        m_state.swap(bytes);
        return S_OK;
    }
    STDMETHOD(Save)(IStream* stream, BOOL) override {
        if (!stream) return E_POINTER;
        if (m_state.empty()) return S_OK;
        ULONG put = 0;
        const HRESULT hr = stream->Write(m_state.data(), static_cast<ULONG>(m_state.size()), &put);
        return FAILED(hr) ? hr : (put == m_state.size() ? S_OK : STG_E_WRITEFAULT);
    }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = m_state.size();
        return S_OK;
    }

    STDMETHOD(SetPlugInKind)(DWORD kind) override {
        m_kind = kind;
        return S_OK;
    }
    STDMETHOD(Unused4)() override { return E_NOTIMPL; }
    STDMETHOD(SetDisplayName)(const char* name) override {
        m_name = name ? name : "";
        return S_OK;
    }
    STDMETHOD(GetDisplayName)(char* buffer, int size) override {
        if (!buffer || size <= 0) return E_POINTER;
        // One byte is kept for the terminator: a ten-character name in a buffer of 8 gives seven
        // characters and a zero. Truncation still answers S_OK.
        const size_t n = std::min(m_name.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, m_name.data(), n);
        buffer[n] = 0;
        return S_OK;
    }
    STDMETHOD(SetOriginalClassId)(const CLSID* classId) override {
        if (!classId) return E_POINTER;
        m_original = *classId;
        return S_OK;
    }
    // A size of 0 counts as known: Load then reads nothing, where without this call it would read
    // to the end of the stream.
    STDMETHOD(SetStateSize)(DWORD bytes) override {
        m_size = bytes;
        m_sizeKnown = true;
        return S_OK;
    }

private:
    ~CPlugInPlaceholder() = default;
    std::atomic<ULONG> m_refs{1};
    DWORD m_kind = 0;
    std::string m_name;
    CLSID m_original{};
    std::vector<BYTE> m_state;
    size_t m_size = 0;
    bool m_sizeKnown = false;
};

}  // namespace

HRESULT CreatePlugInPlaceholder(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    CPlugInPlaceholder* p = new (std::nothrow) CPlugInPlaceholder;
    if (!p) return E_OUTOFMEMORY;
    const HRESULT hr = static_cast<IMfxEventFilter*>(p)->QueryInterface(riid, object);
    // Drops the creation reference. After a successful query the caller's reference is the one
    // left; after a refused riid this was the last one and the object is deleted.
    static_cast<IMfxEventFilter*>(p)->Release();
    return hr;
}
