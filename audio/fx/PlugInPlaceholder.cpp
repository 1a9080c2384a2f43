// The stand-in for a plug-in that cannot be made. Its state is the missing plug-in's, byte for
// byte, so that a project saved again still names and carries it.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "audio/fx/DxPlugIn.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"

namespace {

// Holds a missing plug-in's name, class id and raw state, and offers them through two interfaces
// on one reference count. The owner is expected to give the class id and the state size before
// Load; Save then writes the same bytes back without interpreting them. The state carries no
// length of its own, so a reader needs the size from SetStateSize whenever other data follows in
// the stream.
class CPlugInPlaceholder final : public IPlugInPlaceholder, public IPersistStream {
public:
    // IUnknown is answered through IPlugInPlaceholder whichever interface is asked, since COM
    // identity needs one pointer per object.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPlugInPlaceholder) *object = static_cast<IPlugInPlaceholder*>(this);
        else if (riid == IID_IPersistStream || riid == IID_IPersist) *object = static_cast<IPersistStream*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the members are gone once the object deletes
        // itself.
        const long left = --m_refs;
        if (left == 0) delete this;
        return ULONG(left);
    }

    // Accepted and ignored: nothing here depends on the kind.
    STDMETHODIMP SetPlugInKind(DWORD) override { return S_OK; }
    STDMETHODIMP Unused4() override { return S_OK; }
    STDMETHODIMP GetDisplayName(char* name, int bytes) override {
        if (!name || bytes <= 0) return E_POINTER;
        // The size includes the closing zero: a ten-character name in an 8-byte buffer comes back
        // as seven characters and the zero.
        const size_t n = std::min<size_t>(std::strlen(m_name), size_t(bytes) - 1);
        std::memcpy(name, m_name, n);
        name[n] = 0;
        return S_OK;
    }
    STDMETHODIMP SetDisplayName(const char* name) override {
        if (!name) return E_POINTER;
        // Names longer than 256 bytes are cut to leave room for the zero.
        const size_t n = std::min<size_t>(std::strlen(name), sizeof(m_name) - 1);
        std::memcpy(m_name, name, n);
        m_name[n] = 0;
        return S_OK;
    }
    STDMETHODIMP SetOriginalClassId(const CLSID* classId) override {
        if (!classId) return E_POINTER;
        m_classId = *classId;
        return S_OK;
    }
    STDMETHODIMP SetStateSize(DWORD bytes) override {
        m_expected = bytes;
        return S_OK;
    }

    // The missing plug-in's class, so a save writes what the file held.
    STDMETHODIMP GetClassID(CLSID* classId) override {
        if (!classId) return E_POINTER;
        *classId = m_classId;
        return S_OK;
    }
    // Reports no unsaved changes, even after a setter or Load.
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    // Takes the bytes it was told of, or the whole stream when told nothing.
    STDMETHODIMP Load(IStream* stream) override {
        if (!stream) return E_POINTER;
        // Read into a local first, so a failed or short load leaves the earlier state in place.
        std::vector<BYTE> bytes;
        BYTE block[4096];
        for (;;) {
            ULONG want = sizeof(block);
            // Never asks for more than the state's own bytes, which leaves the stream at whatever
            // follows it: 10000 bytes are read as 4096, 4096 and 1808.
            if (m_expected) want = ULONG(std::min<size_t>(want, m_expected - bytes.size()));
            if (want == 0) break;
            ULONG got = 0;
            const HRESULT hr = stream->Read(block, want, &got);
            if (FAILED(hr)) return hr;
            if (got == 0) break;
            bytes.insert(bytes.end(), block, block + got);
        }
        // An early end of the stream is an error only when a size was given.
        if (m_expected && bytes.size() != m_expected) return E_FAIL;
        m_state = std::move(bytes);
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override {
        if (!stream) return E_POINTER;
        if (m_state.empty()) return S_OK;
        ULONG put = 0;
        const HRESULT hr = stream->Write(m_state.data(), ULONG(m_state.size()), &put);
        // A write that succeeds but stores too few bytes is reported as a full medium, so a
        // cut-off state does not pass for a saved one.
        return FAILED(hr) ? hr : put == m_state.size() ? S_OK : STG_E_MEDIUMFULL;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = m_state.size();
        return S_OK;
    }

private:
    ~CPlugInPlaceholder() = default;
    // Starts at one: that reference goes to the caller of CreatePlugInPlaceholder.
    std::atomic<long> m_refs{1};
    char m_name[257] = {};
    CLSID m_classId = GUID_NULL;
    // 0 means that no size was given.
    DWORD m_expected = 0;
    std::vector<BYTE> m_state;
};

}  // namespace

HRESULT CreatePlugInPlaceholder(IPlugInPlaceholder** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CPlugInPlaceholder;
    return *out ? S_OK : E_OUTOFMEMORY;
}
