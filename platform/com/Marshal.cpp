/*
 * Lets an object be passed between threads or contexts of one process as a direct pointer, with no
 * proxy. MarshalInterface writes a 16-byte record holding the flags and the object's address, and
 * UnmarshalInterface or ReleaseMarshalData reads it back. The marshaler is built to be aggregated:
 * its IMarshal face forwards identity and counting to the outer object, while a separate inner
 * IUnknown controls its lifetime. The record may own a reference to the object, so how often it
 * may be read depends on its flags.
 */
#include "platform/com/Marshal.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

DEFINE_GUID_VALUE(IID_IMarshal, 0x00000003, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID_VALUE(CLSID_InProcFreeMarshaler, 0x0000033A, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

namespace {

constexpr ULONG kDataSize = 16;

// The record holds a raw address, which means something only inside this process. Other contexts
// are turned down with E_NOTIMPL.
bool InProcess(DWORD context) { return context == MSHCTX_INPROC || context == MSHCTX_CROSSCTX; }
bool KnownFlags(DWORD flags) {
    // Compared for equality and not tested as bits, so a value with any extra flag set is refused.
    return flags == MSHLFLAGS_NORMAL || flags == MSHLFLAGS_TABLESTRONG || flags == MSHLFLAGS_TABLEWEAK;
}

// The record as read back. Holding the pointer here adds no reference.
struct Data {
    DWORD flags = 0;
    IUnknown* object = nullptr;
};

HRESULT ReadData(IStream* stream, Data* data) {
    if (!stream) return E_INVALIDARG;
    unsigned char bytes[kDataSize];
    ULONG got = 0;
    const HRESULT hr = stream->Read(bytes, kDataSize, &got);
    if (FAILED(hr)) return hr;
    // A stream may succeed with fewer bytes than asked for, so the count is checked as well.
    if (got != kDataSize) return STG_E_READFAULT;
    uint32_t flags, zero;
    uint64_t address;
    // Layout: flags in bytes 0 to 3, zero in 4 to 7, address in 8 to 15. memcpy avoids any
    // alignment demand on the byte buffer.
    std::memcpy(&flags, bytes, 4);
    std::memcpy(&zero, bytes + 4, 4);
    std::memcpy(&address, bytes + 8, 8);
    // These checks catch a stream positioned at the wrong place, but they cannot tell whether the
    // address still belongs to a live object.
    if (!KnownFlags(flags) || zero != 0 || address == 0) return E_UNEXPECTED;
    data->flags = flags;
    data->object = reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(address));
    return S_OK;
}

class FreeThreadedMarshaler;

// The marshaler's own IUnknown: the one the aggregating object keeps and asks for IMarshal.
class MarshalerInner final : public IUnknown {
public:
    explicit MarshalerInner(FreeThreadedMarshaler* owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    STDMETHODIMP_(ULONG) Release() override;

private:
    FreeThreadedMarshaler* owner_;
    std::atomic<ULONG> refs_{1};
};

class FreeThreadedMarshaler final : public IMarshal {
public:
    // Without an outer object the marshaler's own inner IUnknown takes that role, so the
    // forwarding calls below need no null test. The outer pointer is kept without a reference,
    // since the outer object holds the marshaler and a counted pointer back would keep both alive
    // forever.
    explicit FreeThreadedMarshaler(IUnknown* outer) : inner_(this), outer_(outer ? outer : &inner_) {}
    IUnknown* Inner() { return &inner_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

    STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD context, void*, DWORD flags, CLSID* pCid) override {
        if (!pCid) return E_POINTER;
        *pCid = GUID_NULL;
        if (!KnownFlags(flags)) return E_INVALIDARG;
        if (!InProcess(context)) return E_NOTIMPL;
        *pCid = CLSID_InProcFreeMarshaler;
        return S_OK;
    }
    STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD context, void*, DWORD flags, DWORD* pSize) override {
        if (!pSize) return E_POINTER;
        *pSize = 0;
        if (!KnownFlags(flags)) return E_INVALIDARG;
        if (!InProcess(context)) return E_NOTIMPL;
        *pSize = kDataSize;
        return S_OK;
    }
    STDMETHODIMP MarshalInterface(IStream* stream, REFIID riid, void* pv, DWORD context, void*, DWORD flags) override {
        if (!stream || !pv || !KnownFlags(flags)) return E_INVALIDARG;
        if (!InProcess(context)) return E_NOTIMPL;
        IUnknown* face = nullptr;
        // Asks for the exact interface to be sent. The reference this adds is the one the record
        // will own.
        HRESULT hr = static_cast<IUnknown*>(pv)->QueryInterface(riid, reinterpret_cast<void**>(&face));
        if (FAILED(hr)) return hr;
        unsigned char bytes[kDataSize] = {};
        const uint32_t flags32 = flags;
        const uint64_t address = reinterpret_cast<uintptr_t>(face);
        std::memcpy(bytes, &flags32, 4);
        std::memcpy(bytes + 8, &address, 8);
        ULONG written = 0;
        hr = stream->Write(bytes, kDataSize, &written);
        if (SUCCEEDED(hr) && written != kDataSize) hr = STG_E_WRITEFAULT;
        // Normal and table-strong data keep the reference the data stands for; weak data none.
        if (FAILED(hr) || flags == MSHLFLAGS_TABLEWEAK) face->Release();
        return hr;
    }
    STDMETHODIMP UnmarshalInterface(IStream* stream, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        Data data;
        HRESULT hr = ReadData(stream, &data);
        if (FAILED(hr)) return hr;
        // The new interface is taken before the record's reference is dropped. In the other order
        // that reference could be the last, and the object would be gone before the query.
        hr = data.object->QueryInterface(riid, ppv);
        // Normal data is used up: its reference passes to the caller's result (or goes, on failure).
        if (data.flags == MSHLFLAGS_NORMAL) data.object->Release();
        return hr;
    }
    STDMETHODIMP ReleaseMarshalData(IStream* stream) override {
        Data data;
        const HRESULT hr = ReadData(stream, &data);
        if (FAILED(hr)) return hr;
        // Gives back the reference that MarshalInterface left in the record. A normal record is
        // either unmarshaled once or released here, not both, while a table-strong one can be
        // unmarshaled many times before this call.
        if (data.flags != MSHLFLAGS_TABLEWEAK) data.object->Release();
        return S_OK;
    }
    // Nothing to disconnect: callers hold the object itself.
    STDMETHODIMP DisconnectObject(DWORD) override { return S_OK; }

private:
    MarshalerInner inner_;
    IUnknown* outer_;
};

STDMETHODIMP MarshalerInner::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IMarshal) {
        *ppv = static_cast<IMarshal*>(owner_);
        // Counted through the owner, so the reference lands on the outer object and not on this
        // count. Only when there is no outer does it come back to refs_.
        owner_->AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MarshalerInner::Release() {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Deleting the owner destroys this object too, as it is a member of it. Only the local count
    // may be used afterwards.
    if (left == 0) delete owner_;
    return left;
}

}  // namespace

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** ppunkMarshal) {
    if (!ppunkMarshal) return E_INVALIDARG;
    *ppunkMarshal = nullptr;
    auto* marshaler = new (std::nothrow) FreeThreadedMarshaler(outer);
    // The count starts at 1, and that reference goes to the caller, so no AddRef is needed.
    if (!marshaler) return E_OUTOFMEMORY;
    *ppunkMarshal = marshaler->Inner();
    return S_OK;
}
