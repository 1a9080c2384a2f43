/*
 * Exercises the free-threaded marshaler, which passes an interface pointer between threads of one
 * process by writing it into a stream and reading it back. Probe is the object being passed: it
 * aggregates the marshaler, so references taken through IMarshal land on the probe and its public
 * count shows who holds what. The usual path is MarshalInterface into a memory stream, a rewind,
 * then UnmarshalInterface or ReleaseMarshalData. The tests follow the count at each step, because
 * a mistake there would mean a leak or an object destroyed too early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/com/Marshal.h"

namespace {

const IID IID_IProbe = {0x4F1D2A90, 0x1C3B, 0x4E55, {0x9A, 0x21, 0x6B, 0x0E, 0x7D, 0x33, 0x51, 0x02}};

// Gives the tests something to call through a received pointer, beyond the IUnknown methods.
struct IProbe : IUnknown {
    STDMETHOD_(int, Value)() PURE;
};

// An object used from any thread: it aggregates the marshaler and answers IMarshal through it.
class Probe final : public IProbe {
public:
    // Passes itself as the outer object and keeps the marshaler's inner IUnknown, which it owns.
    // refs is already 1 here, as members are initialised before the constructor's body runs.
    Probe() { EXPECT_EQ(S_OK, CoCreateFreeThreadedMarshaler(this, &marshaler_)); }
    ~Probe() {
        // Still null if the creation failed, hence the test.
        if (marshaler_) marshaler_->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IProbe) {
            *ppv = static_cast<IProbe*>(this);
            AddRef();
            return S_OK;
        }
        // The marshaler answers for this face, and the reference it takes is counted on the probe,
        // not on the marshaler.
        if (riid == IID_IMarshal) return marshaler_->QueryInterface(riid, ppv);
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local because the members must not be read once the object has deleted itself.
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP_(int) Value() override { return 42; }

    // Starts at 1 for whoever called new. Atomic because a test takes references on another
    // thread, public so that tests can read it.
    std::atomic<ULONG> refs{1};

private:
    IUnknown* marshaler_ = nullptr;
};

ComPtr<IStream> NewStream() {
    ComPtr<IStream> stream;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    return stream;
}

// Marshaling leaves the position behind the data, so a reader has to come back to the start first.
// A failed assertion only leaves this function.
void Rewind(IStream* stream) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
}

// The result holds a reference on the object's aggregate, so while it lives an aggregating probe
// counts one more.
ComPtr<IMarshal> MarshalerOf(IUnknown* object) {
    ComPtr<IMarshal> marshal;
    EXPECT_EQ(S_OK, object->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)));
    return marshal;
}

TEST(FreeThreadedMarshaler, AnswersUnderTheObjectsIdentityWithoutHoldingIt) {
    auto* probe = new Probe;
    {
        ComPtr<IMarshal> marshal = MarshalerOf(probe);
        ASSERT_TRUE(marshal);
        EXPECT_EQ(2u, probe->refs.load());  // the marshal face counts on the object
        ComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
        // Asking the marshal face for IUnknown must lead back to the probe's own pointer, since
        // COM compares objects by that pointer.
        EXPECT_EQ(static_cast<IUnknown*>(static_cast<IProbe*>(probe)), identity.Get());

        CLSID cls;
        EXPECT_EQ(S_OK, marshal->GetUnmarshalClass(IID_IProbe, probe, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &cls));
        EXPECT_EQ(CLSID_InProcFreeMarshaler, cls);
        DWORD size = 0;
        EXPECT_EQ(S_OK, marshal->GetMarshalSizeMax(IID_IProbe, probe, MSHCTX_CROSSCTX, nullptr, MSHLFLAGS_NORMAL, &size));
        EXPECT_EQ(16u, size);
        // Another process or machine cannot be reached from here.
        for (DWORD context : {MSHCTX_LOCAL, MSHCTX_NOSHAREDMEM, MSHCTX_DIFFERENTMACHINE}) {
            EXPECT_EQ(E_NOTIMPL, marshal->GetUnmarshalClass(IID_IProbe, probe, context, nullptr, 0, &cls));
            EXPECT_EQ(E_NOTIMPL, marshal->MarshalInterface(NewStream().Get(), IID_IProbe, probe, context, nullptr, 0));
        }
        // The context is one accepted above, so the refusal comes from the flags value 7.
        EXPECT_EQ(E_INVALIDARG, marshal->GetMarshalSizeMax(IID_IProbe, probe, MSHCTX_INPROC, nullptr, 7, &size));
    }
    EXPECT_EQ(1u, probe->refs.load());
    probe->Release();  // the marshaler goes with the object (AddressSanitizer checks the order)
    EXPECT_EQ(E_INVALIDARG, CoCreateFreeThreadedMarshaler(nullptr, nullptr));
}

TEST(FreeThreadedMarshaler, NormalDataCarriesOneReferenceToAnotherThread) {
    auto* probe = new Probe;
    ComPtr<IStream> stream = NewStream();
    {
        ComPtr<IMarshal> marshal = MarshalerOf(probe);
        ASSERT_EQ(S_OK, marshal->MarshalInterface(stream.Get(), IID_IProbe, static_cast<IProbe*>(probe),
                                                  MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL));
    }
    // One reference is the test's and one is held by the data in the stream; the marshal face gave
    // its own back at the end of the block.
    EXPECT_EQ(2u, probe->refs.load());
    Rewind(stream.Get());
    int seen = 0;
    IProbe* received = nullptr;
    std::thread([&] {
        // Any free-threaded marshaler of the process reads the data.
        IUnknown* other = nullptr;
        // Created without an outer object, so it has no link to the probe: what it needs to find
        // the pointer is in the stream.
        ASSERT_EQ(S_OK, CoCreateFreeThreadedMarshaler(nullptr, &other));
        ComPtr<IMarshal> reader = MarshalerOf(other);
        // reader holds its own reference by now, which keeps the marshaler alive.
        other->Release();
        ASSERT_EQ(S_OK, reader->UnmarshalInterface(stream.Get(), IID_IProbe, reinterpret_cast<void**>(&received)));
        // seen and received are plain variables; the join right after makes them visible to the
        // first thread.
        seen = received->Value();
    }).join();
    EXPECT_EQ(static_cast<IProbe*>(probe), received);
    EXPECT_EQ(42, seen);
    EXPECT_EQ(2u, probe->refs.load());  // the data's reference became the receiver's
    received->Release();
    EXPECT_EQ(1u, probe->refs.load());
    probe->Release();
}

TEST(FreeThreadedMarshaler, TableDataAndItsRelease) {
    auto* probe = new Probe;
    ComPtr<IMarshal> marshal = MarshalerOf(probe);
    // 2 here: the test's own reference and the one behind marshal.
    const ULONG base = probe->refs.load();
    struct Case {
        DWORD flags;
        ULONG heldByData;
    };
    // Strong table data and normal data hold a reference on the object, weak table data none.
    for (const Case& c : {Case{MSHLFLAGS_TABLESTRONG, 1}, Case{MSHLFLAGS_TABLEWEAK, 0}, Case{MSHLFLAGS_NORMAL, 1}}) {
        SCOPED_TRACE(c.flags);
        ComPtr<IStream> stream = NewStream();
        ASSERT_EQ(S_OK, marshal->MarshalInterface(stream.Get(), IID_IProbe, static_cast<IProbe*>(probe),
                                                  MSHCTX_INPROC, nullptr, c.flags));
        EXPECT_EQ(base + c.heldByData, probe->refs.load());
        // Reading would use normal data up, so that case goes straight to ReleaseMarshalData.
        if (c.flags != MSHLFLAGS_NORMAL) {
            // Table data can be read again and again; each reading is a reference of its own.
            for (int i = 0; i < 2; ++i) {
                Rewind(stream.Get());
                IProbe* p = nullptr;
                ASSERT_EQ(S_OK, marshal->UnmarshalInterface(stream.Get(), IID_IProbe, reinterpret_cast<void**>(&p)));
                // For the strong case 2 + 1 + 1 = 4, for the weak one 2 + 0 + 1 = 3; releasing p
                // takes the last one off again before the next round.
                EXPECT_EQ(base + c.heldByData + 1, probe->refs.load());
                p->Release();
            }
        }
        // Releasing reads the data too, so it needs the position at the start.
        Rewind(stream.Get());
        EXPECT_EQ(S_OK, marshal->ReleaseMarshalData(stream.Get()));
        EXPECT_EQ(base, probe->refs.load());
    }
    // Asking for a face the object lacks fails and still uses the normal data up.
    ComPtr<IStream> stream = NewStream();
    ASSERT_EQ(S_OK, marshal->MarshalInterface(stream.Get(), IID_IProbe, static_cast<IProbe*>(probe), MSHCTX_INPROC,
                                              nullptr, MSHLFLAGS_NORMAL));
    Rewind(stream.Get());
    // Points at itself just to be non-null, so the check shows the failed call clearing it.
    void* none = &none;
    EXPECT_EQ(E_NOINTERFACE, marshal->UnmarshalInterface(stream.Get(), IID_IStream, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(base, probe->refs.load());
    // A face the object lacks cannot be marshaled either.
    EXPECT_EQ(E_NOINTERFACE, marshal->MarshalInterface(NewStream().Get(), IID_IStream, static_cast<IProbe*>(probe),
                                                       MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL));
    EXPECT_EQ(base, probe->refs.load());
    // Gives back the second reference, which leaves 1 for the Release that deletes the probe.
    marshal.Reset();
    probe->Release();
}

TEST(FreeThreadedMarshaler, DamagedDataIsRefused) {
    auto* probe = new Probe;
    ComPtr<IMarshal> marshal = MarshalerOf(probe);
    struct Case {
        const char* what;
        unsigned char bytes[16];
        ULONG size;
        HRESULT expected;
    };
    // Bytes not listed are zero, and size alone decides how many are written: the short row stores
    // 11, while the rows with 16 have full length and fail for their content instead.
    const Case cases[] = {
        {"empty", {}, 0, STG_E_READFAULT},
        {"short", {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, 11, STG_E_READFAULT},
        {"null pointer", {}, 16, E_UNEXPECTED},
        {"unknown flags", {9, 0, 0, 0, 0, 0, 0, 0, 1}, 16, E_UNEXPECTED},
        {"reserved word set", {0, 0, 0, 0, 1, 0, 0, 0, 1}, 16, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IStream> stream = NewStream();
        ASSERT_EQ(S_OK, stream->Write(c.bytes, c.size, nullptr));
        Rewind(stream.Get());
        void* out = &out;
        EXPECT_EQ(c.expected, marshal->UnmarshalInterface(stream.Get(), IID_IProbe, &out));
        EXPECT_EQ(nullptr, out);
        // The failed read has moved the position; without the rewind the second call would report
        // a short read instead of the fault in the data.
        Rewind(stream.Get());
        EXPECT_EQ(c.expected, marshal->ReleaseMarshalData(stream.Get()));
    }
    void* out = nullptr;
    EXPECT_EQ(E_INVALIDARG, marshal->UnmarshalInterface(nullptr, IID_IProbe, &out));
    EXPECT_EQ(E_POINTER, marshal->UnmarshalInterface(NewStream().Get(), IID_IProbe, nullptr));
    EXPECT_EQ(E_INVALIDARG, marshal->MarshalInterface(nullptr, IID_IProbe, probe, MSHCTX_INPROC, nullptr, 0));
    EXPECT_EQ(S_OK, marshal->DisconnectObject(0));
    // Still the test's reference and the one behind marshal: none of the refused calls took or
    // dropped one.
    EXPECT_EQ(2u, probe->refs.load());
    marshal.Reset();
    probe->Release();
}

}  // namespace
