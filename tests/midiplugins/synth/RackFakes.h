// Stand-ins the synth rack tests drive it with: a plug-in filter with named output pins and a
// byte state, a ReWire device that logs its calls, node services that log what the rack asks of
// the audio engine, and a sink that logs the rack's notifications.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/dshow/Filter.h"

namespace racktest {

// A pin with a name and a direction that cannot be connected. Its count starts at one, and that
// reference belongs to whoever receives the pin, so FakeSynth::Next hands out new pins without an
// AddRef.
class FakePin final : public IPin {
public:
    FakePin(std::u16string name, PIN_DIRECTION dir) : m_name(std::move(name)), m_dir(dir) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        // The comma expression clears the out pointer and then returns the error, as COM asks of a
        // failed QueryInterface. The same form is used by the other one-line refusals here.
        if (riid != IID_IUnknown && riid != IID_IPin) return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG n = --m_refs;
        if (!n) delete this;
        return n;
    }
    STDMETHOD(QueryPinInfo)(PIN_INFO* info) override {
        *info = PIN_INFO{};
        info->dir = m_dir;
        // The structure was zeroed above and at most 127 of the 128 characters are filled, so the
        // name is terminated however long it is. The filter pointer stays null, which leaves the
        // caller no reference to release.
        for (size_t i = 0; i < m_name.size() && i < 127; ++i) info->achName[i] = m_name[i];
        return S_OK;
    }
    STDMETHOD(QueryDirection)(PIN_DIRECTION* dir) override {
        *dir = m_dir;
        return S_OK;
    }
    STDMETHOD(Connect)(IPin*, const AM_MEDIA_TYPE*) override { return VFW_E_NO_TRANSPORT; }
    STDMETHOD(ReceiveConnection)(IPin*, const AM_MEDIA_TYPE*) override { return VFW_E_NO_TRANSPORT; }
    STDMETHOD(Disconnect)() override { return S_FALSE; }
    STDMETHOD(ConnectedTo)(IPin** pin) override { return *pin = nullptr, VFW_E_NOT_CONNECTED; }
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE*) override { return S_FALSE; }
    STDMETHOD(EndOfStream)() override { return E_UNEXPECTED; }
    STDMETHOD(BeginFlush)() override { return E_UNEXPECTED; }
    STDMETHOD(EndFlush)() override { return E_UNEXPECTED; }
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** types) override { return *types = nullptr, E_NOTIMPL; }
    STDMETHOD(QueryInternalConnections)(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(NewSegment)(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_UNEXPECTED; }

private:
    std::u16string m_name;
    PIN_DIRECTION m_dir;
    std::atomic<ULONG> m_refs{1};
};

// A synth filter: an input pin, then its output pins; its state is a byte string.
class FakeSynth : public IBaseFilter, public IPersistStream, public IEnumPins {
public:
    // One object plays the filter, its persistence and its own pin enumerator, with a single
    // reference count for all three. The count starts at one, owned by the creator.
    explicit FakeSynth(std::vector<std::u16string> outputs = {}) : outputs(std::move(outputs)) {}
    virtual ~FakeSynth() = default;

    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        // Each of the three bases brings its own IUnknown. Answering IUnknown through IBaseFilter
        // every time gives the object one identity, which COM needs for comparing pointers.
        if (riid == IID_IUnknown || riid == IID_IBaseFilter) *out = static_cast<IBaseFilter*>(this);
        else if (riid == IID_IPersistStream) *out = static_cast<IPersistStream*>(this);
        else return *out = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG n = --refs;
        if (!n) delete this;
        return n;
    }
    // Takes the same path through IBaseFilter as QueryInterface, so both give the same pointer. No
    // reference is added: the caller borrows the one it already relies on.
    IUnknown* Unknown() { return static_cast<IBaseFilter*>(this); }

    // The enumerator is the filter itself, returned with one more reference. Its position lives in
    // the filter, so starting a second enumeration rewinds the first; use one at a time.
    STDMETHOD(EnumPins)(IEnumPins** pins) override {
        m_next = 0;
        AddRef();
        *pins = this;
        return S_OK;
    }
    STDMETHOD(Next)(ULONG count, IPin** pins, ULONG* fetched) override {
        ULONG n = 0;
        // Position 0 is the input pin and position k is output k - 1, hence the <= in the test.
        // With outputs "Left" and "Right" the position runs through 0, 1 and 2, giving three pins,
        // and stops at 3.
        for (; n < count && m_next <= outputs.size(); ++n, ++m_next)
            pins[n] = m_next == 0 ? new FakePin(u"In", PINDIR_INPUT) : new FakePin(outputs[m_next - 1], PINDIR_OUTPUT);
        if (fetched) *fetched = n;
        // S_FALSE tells the caller that fewer pins came than it asked for. One pin asked for after
        // the last gives a count of 0 and S_FALSE, which ends the usual loop.
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHOD(Stop)() override { return S_OK; }
    STDMETHOD(Pause)() override { return S_OK; }
    STDMETHOD(Run)(REFERENCE_TIME) override { return S_OK; }
    STDMETHOD(GetState)(DWORD, FILTER_STATE* state) override { return *state = State_Stopped, S_OK; }
    STDMETHOD(SetSyncSource)(IReferenceClock*) override { return S_OK; }
    STDMETHOD(GetSyncSource)(IReferenceClock** clock) override { return *clock = nullptr, S_OK; }
    STDMETHOD(JoinFilterGraph)(IFilterGraph*, LPCWSTR) override { return S_OK; }
    STDMETHOD(Skip)(ULONG) override { return E_NOTIMPL; }
    STDMETHOD(Reset)() override {
        m_next = 0;
        return S_OK;
    }
    STDMETHOD(Clone)(IEnumPins**) override { return E_NOTIMPL; }

    STDMETHOD(GetClassID)(CLSID* id) override {
        *id = GUID{};
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    // Reads one length byte, then that many bytes of state. The bytes go to a local string first,
    // so a short or failed read leaves the present state as it was.
    STDMETHOD(Load)(IStream* stream) override {
        if (failLoad) return E_FAIL;
        BYTE n = 0;
        ULONG got = 0;
        // A stream may report success and still deliver fewer bytes, so the count is checked along
        // with the result.
        if (FAILED(stream->Read(&n, 1, &got)) || got != 1) return E_FAIL;
        std::string bytes(n, '\0');
        if (n && (FAILED(stream->Read(bytes.data(), n, &got)) || got != n)) return E_FAIL;
        state = bytes;
        return S_OK;
    }
    // The length goes out as a single byte, so a test's state must stay within 255 characters.
    // "fresh" is written as a 5 and five letters, six bytes in all, the size GetSizeMax reports.
    STDMETHOD(Save)(IStream* stream, BOOL) override {
        if (failSave) return E_FAIL;
        const BYTE n = static_cast<BYTE>(state.size());
        stream->Write(&n, 1, nullptr);
        return stream->Write(state.data(), n, nullptr);
    }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        size->QuadPart = state.size() + 1;
        return S_OK;
    }

    std::vector<std::u16string> outputs;
    // A recognisable starting value: a plug-in that was made but given no saved state can be told
    // from one that loaded an empty state.
    std::string state = "fresh";
    bool failSave = false, failLoad = false;
    std::atomic<ULONG> refs{1};

private:
    size_t m_next = 0;
};

// Node services that hand out numbered nodes and log each call.
class FakeNodes final : public ISynthNodeServices {
public:
    // The node is just the running number cast to a pointer: 1 for the first, 2 for the second.
    // Nodes are thus distinct and not null, but none may be dereferenced.
    HRESULT CreateNode(CDxFilterCapsule** node) override {
        *node = reinterpret_cast<CDxFilterCapsule*>(static_cast<uintptr_t>(++made));
        return S_OK;
    }
    void DestroyNode(CDxFilterCapsule*) override { ++destroyed; }
    HRESULT CreateGraph(CDxFilterCapsule*) override { return graphResult; }
    HRESULT SetFilter(CDxFilterCapsule*, IBaseFilter*) override { return S_OK; }
    // The name is logged before the failure is decided, so a refused request shows in the log too.
    // A successful one yields a null allocator, which the code under test has to carry along
    // without using it.
    HRESULT CreateSampleAllocator(IMemAllocator** allocator, LPCWSTR name) override {
        allocatorNames.push_back(name);
        if (failAllocator) return E_OUTOFMEMORY;
        *allocator = nullptr;
        return S_OK;
    }
    HRESULT SetSampleAllocator(CDxFilterCapsule*, IMemAllocator*) override { return S_OK; }
    // The conditional serves only to choose the counter: a nonzero flag counts as a hook, zero as
    // an unhook.
    HRESULT HookNodeAllocator(CDxFilterCapsule*, BOOL hook) override {
        hook ? ++hooks : ++unhooks;
        return S_OK;
    }
    // Two for every node, the same number of output pins that SynthFactory gives its plug-ins.
    int GetOutputStreamCount(CDxFilterCapsule*) override { return 2; }
    HRESULT EnableOutputStream(CDxFilterCapsule*, int, BOOL enable) override {
        // Only switching a stream off is counted; enabling one succeeds and leaves no trace.
        if (!enable) ++disabledStreams;
        return S_OK;
    }
    HRESULT SetInputChannels(CDxFilterCapsule*, int, int channels) override {
        inputChannels = channels;
        return S_OK;
    }
    void SetLastEngineError(HRESULT hr) override { lastError = hr; }

    // The counters are atomic and may be changed from several threads. The plain members below,
    // the list of names among them, have no such protection.
    std::atomic<int> made{0}, destroyed{0}, hooks{0}, unhooks{0}, disabledStreams{0};
    int inputChannels = 0;
    HRESULT lastError = S_OK;
    bool failAllocator = false;
    HRESULT graphResult = S_OK;
    std::vector<std::u16string> allocatorNames;
};

// Runs a callback inside the rack's insertion notice, which comes while the rack is being
// edited: what the callback does happens with the edit in progress.
class DuringInsert final : public ISoftSynthAdvise {
public:
    explicit DuringInsert(std::function<void()> during) : m_during(std::move(during)) {}
    HRESULT OnSynthInserted(const GUID*, IUnknown*, CDxFilterCapsule*, int, LPCWSTR, const GUID*, const GUID*, DWORD,
                            BOOL) override {
        // Calling an empty std::function throws, so an empty callback is skipped. A set one runs
        // to its end before the notice returns to the rack.
        if (m_during) m_during();
        return S_OK;
    }
    HRESULT OnSynthRemoved(const GUID*, int, int, int) override { return S_OK; }
    HRESULT OnSynthChanged(const GUID*, IUnknown*, CDxFilterCapsule*, int, LPCWSTR, const GUID*, BOOL) override {
        return S_OK;
    }
    HRESULT OnSynthMuteChanged(const GUID*) override { return S_OK; }
    HRESULT OnSynthSoloChanged(const GUID*) override { return S_OK; }
    HRESULT QueryDisconnect(const GUID*) override { return S_OK; }
    HRESULT QueryOutputsChange(const GUID*, int, int, int, int) override { return S_OK; }
    HRESULT OnSynthConnectChanged(const GUID*, BOOL) override { return S_OK; }

private:
    std::function<void()> m_during;
};

// Logs each notification as one line; refuses the Query calls while `refuse` holds a failure.
class LogSink final : public ISoftSynthAdvise {
public:
    HRESULT OnSynthInserted(const GUID*, IUnknown*, CDxFilterCapsule*, int index, LPCWSTR, const GUID*, const GUID*,
                            DWORD, BOOL) override {
        return Log("inserted " + std::to_string(index));
    }
    HRESULT OnSynthRemoved(const GUID*, int index, int first, int last) override {
        return Log("removed " + std::to_string(index) + " " + std::to_string(first) + " " + std::to_string(last));
    }
    HRESULT OnSynthChanged(const GUID*, IUnknown*, CDxFilterCapsule*, int, LPCWSTR, const GUID*, BOOL) override {
        return Log("changed");
    }
    HRESULT OnSynthMuteChanged(const GUID*) override { return Log("mute"); }
    HRESULT OnSynthSoloChanged(const GUID*) override { return Log("solo"); }
    // The question is logged before the answer is given, so a test sees that the rack asked even
    // when `refuse` turns it down.
    HRESULT QueryDisconnect(const GUID*) override {
        Log("query disconnect");
        return refuse;
    }
    HRESULT QueryOutputsChange(const GUID*, int a, int b, int c, int d) override {
        Log("query outputs " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
            std::to_string(d));
        return refuse;
    }
    HRESULT OnSynthConnectChanged(const GUID*, BOOL on) override { return Log(on ? "connected" : "disconnected"); }

    std::vector<std::string> lines;
    HRESULT refuse = S_OK;

private:
    // Returns S_OK so that the plain notifications can log and succeed in one statement. Only the
    // two Query calls answer with something else.
    HRESULT Log(const std::string& line) {
        lines.push_back(line);
        return S_OK;
    }
};

// Registered for a class id while it lives: makes FakeSynths with two outputs, each shaped by
// `shape` when set. The made ones are not held: they live while their rack holds them.
class SynthFactory final : public IClassFactory {
public:
    explicit SynthFactory(const GUID& id) {
        CoRegisterClassObject(id, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    // The registration refers to this object, which is usually a local of the test. Revoking it
    // here keeps later creations from reaching a factory that is gone.
    ~SynthFactory() { CoRevokeClassObject(m_cookie); }
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // The counts are fixed because the scope of the variable decides its lifetime, not its
    // references. Release must not delete an object that was not made with new, and QueryInterface
    // can do without AddRef.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown*, REFIID riid, void** out) override {
        auto* synth = new FakeSynth({u"Left", u"Right"});
        // Runs before the plug-in is handed over, so a test can set failLoad or other pins in time
        // for the rack's first call.
        if (shape) shape(*synth);
        made.push_back(synth);
        const HRESULT hr = synth->QueryInterface(riid, out);
        // Drops the creator's reference. After a successful QueryInterface the caller's is the one
        // left; after a failed one this call deletes the plug-in.
        synth->Release();
        return hr;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

    std::function<void(FakeSynth&)> shape;
    std::vector<FakeSynth*> made;

private:
    DWORD m_cookie = 0;
};

// Plug-ins a test makes, released at its end.
struct Synths {
    ~Synths() {
        // Gives up the creator's reference only. A plug-in that a rack still holds lives on until
        // the rack lets go, so racks and this struct may be destroyed in either order.
        for (FakeSynth* s : all) s->Release();
    }
    // The pointer returned is borrowed: the struct keeps the reference and releases it, so a
    // caller must not.
    FakeSynth* Make(std::vector<std::u16string> outputs = {}) {
        all.push_back(new FakeSynth(std::move(outputs)));
        return all.back();
    }
    std::vector<FakeSynth*> all;
};

// Only the first field differs, by n, so different numbers give different ids and they sort as the
// numbers do. The key-order test of the preset host relies on that: Id(1) comes before Id(9).
inline GUID Id(BYTE n) {
    GUID g{};
    g.Data1 = 0x5150000u + n;
    return g;
}

// Adds the built-in synth to the rack as the insert command does, by its class id.
inline HRESULT AddBuiltInSynth(CSynthRack& rack, LPCWSTR name) {
    auto* factory = new CBuiltInSynthFactory(nullptr, 44100);
    DWORD cookie = 0;
    HRESULT hr = CoRegisterClassObject(CLSID_TalvoBuiltInSynth, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                       &cookie);
    // Gives up the reference from new whether or not registering worked. On success the
    // registration's own reference keeps the factory alive for CreateSynth.
    factory->Release();
    if (FAILED(hr)) return hr;
    hr = rack.CreateSynth(&CLSID_TalvoBuiltInSynth, name, nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE);
    // Comes before the result is returned, so the class id is withdrawn on failure too and the
    // next call can register it anew.
    CoRevokeClassObject(cookie);
    return hr;
}

}  // namespace racktest
