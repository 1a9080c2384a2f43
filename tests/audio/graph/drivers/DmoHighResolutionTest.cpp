// The decoder switch over a recorded graph: source -> decoder 1 -> decoder 2 -> renderer, the two
// decoders wrapping media objects. Every disconnect, property write and connect is logged; any
// step can be made to fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/graph/drivers/DmoHighResolution.h"
#include "platform/win/Text.h"

namespace {

using Log = std::vector<std::string>;

// Reference counts start at 1 (the test's own) and must come back there.
struct Counted {
    ULONG refs = 1;
    ULONG Add() { return ++refs; }
    // Nothing is freed at zero, because most of these mocks are members of the graph. A missing or
    // surplus Release therefore stays visible as a count other than 1; only MockEnum adds deletion
    // on top.
    ULONG Drop() { return --refs; }
};

class MockFilter;

// One end of a connection. Each pin knows only its own side through a plain pointer, so parting
// two pins takes a Disconnect on both, as with real DirectShow pins.
class MockPin final : public IPin, public Counted {
public:
    MockPin(std::string name, PIN_DIRECTION direction, Log* log) : name(std::move(name)), direction(direction), log(log) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *object = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* d) override {
        *d = direction;
        return S_OK;
    }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    // A scripted failure returns before the log and the peer are touched, so the log holds only
    // disconnects that were carried out. An unconnected pin is still logged, but answers S_FALSE.
    // The other pin keeps its pointer to this one until it is disconnected itself.
    STDMETHODIMP Disconnect() override {
        if (failDisconnect != S_OK) return failDisconnect;
        log->push_back("disconnect " + name);
        if (!peer) return S_FALSE;
        peer = nullptr;
        return S_OK;
    }
    // The output is written even when there is no peer, so the caller sees null with the error. On
    // success the caller owns a reference and must release it, or RefsBalanced fails.
    STDMETHODIMP ConnectedTo(IPin** pin) override {
        *pin = peer;
        if (!peer) return VFW_E_NOT_CONNECTED;
        peer->AddRef();
        return S_OK;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    std::string name;
    PIN_DIRECTION direction;
    Log* log;
    // Holds no reference, so joining and parting pins leaves the counts unchanged, and what
    // RefsBalanced sees comes from the code under test.
    MockPin* peer = nullptr;
    HRESULT failDisconnect = S_OK;
};

// Sets both sides without logging. The constructor of the graph uses it to start with an empty
// log, and Connect uses it to restore both ends even if only one had been cleared.
void Join(MockPin& out, MockPin& in) {
    out.peer = &in;
    in.peer = &out;
}

// An enumerator over items handed out with a reference each.
template <class Face, class Item, class Object>
class MockEnum final : public Face, public Counted {
public:
    // The items are borrowed: the enumerator takes no reference for itself, and adds one only for
    // each item it hands out.
    explicit MockEnum(std::vector<Object*> items) : m_items(std::move(items)) {}
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = Drop();
        // Unlike the other mocks, an enumerator is created with new for each request, and its
        // initial count of 1 belongs to the caller. The count is copied to a local first because
        // the member is gone after the delete.
        if (left == 0) delete this;
        return left;
    }
    // Hands out as many items as remain, up to count, and goes on from there next time. Over two
    // pins asked for one by one, the first two calls give S_OK with one pin each, and the third
    // gives S_FALSE with none.
    STDMETHODIMP Next(ULONG count, Item** items, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && m_at < m_items.size()) {
            items[n] = m_items[m_at++];
            items[n++]->AddRef();
        }
        // COM enumerators allow a null fetched pointer when a single item is asked for.
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Reset() override {
        m_at = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Face**) override { return E_NOTIMPL; }

private:
    std::vector<Object*> m_items;
    size_t m_at = 0;
};
using MockEnumPins = MockEnum<IEnumPins, IPin, MockPin>;

// The media object behind a wrapper, with its property bag.
class MockObject final : public IMediaObject, public IPropertyBag, public Counted {
public:
    MockObject(std::string name, Log* log) : name(std::move(name)), log(log) {}
    // The bag can be withheld: once noBag holds an error, a request for IPropertyBag returns that
    // code, while IMediaObject is still answered. Both interfaces share one count, so a reference
    // leaked through either shows up in the same place.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        // The casts matter because the two interfaces are separate bases at different addresses; a
        // plain void conversion of this would give a wrong pointer for one of them.
        if (riid == IID_IMediaObject) *object = static_cast<IMediaObject*>(this);
        else if (riid == IID_IPropertyBag && noBag == S_OK) *object = static_cast<IPropertyBag*>(this);
        else return noBag != S_OK && riid == IID_IPropertyBag ? noBag : E_NOINTERFACE;
        Add();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }
    STDMETHODIMP Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_NOTIMPL; }
    // A scripted failure leaves no log entry. Otherwise the type and the raw value are both
    // written out, so a test pins down the exact variant: type 11 is VT_BOOL, and a value of 1 is
    // told apart from VARIANT_TRUE, which would print as -1.
    STDMETHODIMP Write(LPCOLESTR property, VARIANT* value) override {
        if (failWrite != S_OK) return failWrite;
        log->push_back("write " + name + " " + Utf16ToUtf8(property) + " vt " + std::to_string(value->vt) + " = " +
                       std::to_string(value->boolVal));
        return S_OK;
    }
    STDMETHODIMP GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputStreamInfo(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputStreamInfo(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputType(DWORD, DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputType(DWORD, DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetInputType(DWORD, const DMO_MEDIA_TYPE*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetOutputType(DWORD, const DMO_MEDIA_TYPE*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputCurrentType(DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputCurrentType(DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputSizeInfo(DWORD, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputSizeInfo(DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
    STDMETHODIMP Flush() override { return E_NOTIMPL; }
    STDMETHODIMP Discontinuity(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP AllocateStreamingResources() override { return E_NOTIMPL; }
    STDMETHODIMP FreeStreamingResources() override { return E_NOTIMPL; }
    STDMETHODIMP GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP ProcessInput(DWORD, IMediaBuffer*, DWORD, REFERENCE_TIME, REFERENCE_TIME) override { return E_NOTIMPL; }
    STDMETHODIMP ProcessOutput(DWORD, DWORD, DMO_OUTPUT_DATA_BUFFER*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Lock(LONG) override { return E_NOTIMPL; }

    std::string name;
    Log* log;
    HRESULT noBag = S_OK;
    HRESULT failWrite = S_OK;
};

class MockFilter final : public IBaseFilter, public IDMOWrapperFilter, public Counted {
public:
    // The wrapper flag decides whether the filter answers for IDMOWrapperFilter and IMediaObject.
    // Without it the filter still owns a media object, but nobody can reach it through
    // QueryInterface, which is how the source and the renderer are set up.
    MockFilter(std::string name, bool wrapper, Log* log)
        : in(name + ".in", PINDIR_INPUT, log), out(name + ".out", PINDIR_OUTPUT, log), object(name, log),
          m_wrapper(wrapper) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** o) override {
        *o = nullptr;
        if (riid == IID_IUnknown || riid == IID_IBaseFilter) *o = static_cast<IBaseFilter*>(this);
        else if (riid == IID_IDMOWrapperFilter && m_wrapper) *o = static_cast<IDMOWrapperFilter*>(this);
        else if (riid == IID_IMediaObject && m_wrapper) {
            // Lets a filter pass as a wrapper and yet fail to produce its media object.
            if (noObject != S_OK) return noObject;
            // The object counts this reference itself. Returning here keeps the filter's own count
            // out of it; falling through to Add would count the same reference twice.
            return object.QueryInterface(riid, o);
        } else return E_NOINTERFACE;
        Add();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }
    STDMETHODIMP Init(REFCLSID, REFCLSID) override { return S_OK; }
    // The input pin comes first, so code looking for the output has to check directions and not
    // take the first pin. The caller releases the enumerator.
    STDMETHODIMP EnumPins(IEnumPins** pins) override {
        *pins = new MockEnumPins({&in, &out});
        return S_OK;
    }
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP Pause() override { return S_OK; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override {
        *s = State_Stopped;
        return S_OK;
    }
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
    STDMETHODIMP GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }

    MockPin in, out;
    MockObject object;
    HRESULT noObject = S_OK;

private:
    bool m_wrapper;
};

using MockEnumFilters = MockEnum<IEnumFilters, IBaseFilter, MockFilter>;

// A graph that builds with Connect(output, input), as the graph builder does.
class MockGraph final : public IFilterGraph, public Counted {
public:
    explicit MockGraph(Log* log)
        : source("source", false, log), first("decoder1", true, log), second("decoder2", true, log),
          renderer("renderer", false, log), m_log(log) {
        // The chain is joined directly and not through Connect, so a test's log begins with the
        // first step of the switch.
        Join(source.out, first.in);
        Join(first.out, second.in);
        Join(second.out, renderer.in);
    }
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    // The order of this list is the order in which the decoders are met, and so the order of the
    // log. Without decoders only the enumeration changes: all four filters exist and stay joined.
    STDMETHODIMP EnumFilters(IEnumFilters** filters) override {
        if (failEnum != S_OK) return failEnum;
        *filters = new MockEnumFilters(withDecoders ? std::vector<MockFilter*>{&source, &first, &second, &renderer}
                                                    : std::vector<MockFilter*>{&source, &renderer});
        return S_OK;
    }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return S_OK; }
    // IFilterGraph has no such method, so it is an ordinary member here. The attempt is logged
    // before the scripted failure is looked at, unlike in Disconnect and Write; the failing
    // connect case relies on this to see that a reconnection was tried. The casts hold because
    // each pin in this graph is a MockPin.
    HRESULT Connect(IPin* output, IPin* input) {
        auto* o = static_cast<MockPin*>(output);
        auto* i = static_cast<MockPin*>(input);
        m_log->push_back("connect " + o->name + " " + i->name);
        if (failConnect != S_OK) return failConnect;
        Join(*o, *i);
        return S_OK;
    }

    // Looks at both ends of all three connections, since a pin can be cleared while its peer still
    // points at it.
    bool AllJoined() const {
        return source.out.peer == &first.in && first.in.peer == &source.out && first.out.peer == &second.in &&
               second.in.peer == &first.out && second.out.peer == &renderer.in && renderer.in.peer == &second.out;
    }
    // Covers each filter, both its pins, its media object and the graph itself. A leak gives a
    // count above 1 and a surplus Release one below it, so both are caught.
    bool RefsBalanced() const {
        for (const MockFilter* f : {&source, &first, &second, &renderer})
            if (f->refs != 1 || f->in.refs != 1 || f->out.refs != 1 || f->object.refs != 1) return false;
        return refs == 1;
    }

    MockFilter source, first, second, renderer;
    bool withDecoders = true;
    HRESULT failEnum = S_OK;
    HRESULT failConnect = S_OK;

private:
    Log* m_log;
};

}  // namespace

TEST(DmoHighResolution, SwitchesAndReconnectsBothDecoders) {
    Log log;
    MockGraph graph(&log);
    EXPECT_EQ(SetDmoDecodersHighResolution(&graph), S_OK);
    // The order is the point of this list. For each decoder its output pin is parted first, then
    // the pin it fed, and the property is written while the two are apart. The first decoder is
    // connected again before the second is touched, and the input side of a decoder is parted only
    // as the far end of the one before it.
    const Log want = {
        "disconnect decoder1.out", "disconnect decoder2.in", "write decoder1 _HIRESOUTPUT vt 11 = 1",
        "connect decoder1.out decoder2.in", "disconnect decoder2.out", "disconnect renderer.in",
        "write decoder2 _HIRESOUTPUT vt 11 = 1", "connect decoder2.out renderer.in"};
    EXPECT_EQ(log, want);
    EXPECT_TRUE(graph.AllJoined());
    EXPECT_TRUE(graph.RefsBalanced());
}

TEST(DmoHighResolution, AGraphWithoutDecodersIsLeftAlone) {
    Log log;
    MockGraph graph(&log);
    graph.withDecoders = false;
    EXPECT_EQ(SetDmoDecodersHighResolution(&graph), S_FALSE);
    graph.withDecoders = true;
    // An enumeration that fails is reported like a graph without decoders: S_FALSE, and not the
    // E_UNEXPECTED set here.
    graph.failEnum = E_UNEXPECTED;
    EXPECT_EQ(SetDmoDecodersHighResolution(&graph), S_FALSE);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(graph.RefsBalanced());
    // The cast gives the null pointer a type, from which the call takes the kind of graph it works
    // on.
    EXPECT_EQ(SetDmoDecodersHighResolution(static_cast<MockGraph*>(nullptr)), E_INVALIDARG);
}

// A failure at any step of the first decoder ends the walk with that code (also left in the
// engine's last-error word), the second decoder untouched, and the graph joined as before:
// pins parted for the switch are connected again.
TEST(DmoHighResolution, AFailingStepStillReconnects) {
    // Listed in the order in which the switch reaches them, so each later case has got through the
    // steps before it.
    enum Step { kUnconnected, kOutputDisconnect, kInputDisconnect, kNoObject, kNoBag, kWrite, kConnect };
    struct Case {
        Step step;
        HRESULT code;
        bool reconnects;
    };
    // The flag says whether a reconnection must show up in the log. It is false for the first two
    // because no pin has been parted yet. From the input disconnect on, the decoder's output is
    // already cleared, so even a refusal by the other pin calls for a Connect.
    const Case cases[] = {{kUnconnected, E_FAIL, false},         {kOutputDisconnect, E_UNEXPECTED, false},
                          {kInputDisconnect, E_ACCESSDENIED, true}, {kNoObject, E_NOINTERFACE, true},
                          {kNoBag, E_NOINTERFACE, true},            {kWrite, HRESULT(0x80070005), true},
                          {kConnect, HRESULT(0x80040207), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.step));
        Log log;
        MockGraph graph(&log);
        switch (c.step) {
        case kUnconnected:
            // Both ends are cleared, so ConnectedTo answers VFW_E_NOT_CONNECTED. The expected code
            // is E_FAIL, which means the pin's own code is not what the caller gets.
            graph.first.out.peer = nullptr;
            graph.second.in.peer = nullptr;
            break;
        case kOutputDisconnect: graph.first.out.failDisconnect = c.code; break;
        case kInputDisconnect: graph.second.in.failDisconnect = c.code; break;
        case kNoObject: graph.first.noObject = c.code; break;
        case kNoBag: graph.first.object.noBag = c.code; break;
        case kWrite: graph.first.object.failWrite = c.code; break;
        case kConnect: graph.failConnect = c.code; break;
        }
        // Reset for each case, or the code left by the one before could stand in for a missing
        // one.
        SetLastEngineErrorWord(S_OK);
        EXPECT_EQ(SetDmoDecodersHighResolution(&graph), c.code);
        EXPECT_EQ(PeekLastEngineErrorWord(), c.code);
        bool connected = false;
        for (const std::string& entry : log) {
            // Parting or connecting this pin would be the mark of work on the second decoder. Its
            // input may appear, because that is the far end of the first decoder's connection.
            EXPECT_EQ(entry.find("decoder2.out"), std::string::npos) << entry;
            connected |= entry == "connect decoder1.out decoder2.in";
        }
        EXPECT_EQ(connected, c.reconnects);
        // Two cases can't end joined: one starts with the pins apart, and in the other the graph
        // refuses the connection itself.
        if (c.step != kUnconnected && c.step != kConnect) {
            EXPECT_TRUE(graph.AllJoined());
        }
        // Checked on each failing path, where a pin, media object or bag obtained earlier is
        // easily left unreleased.
        EXPECT_TRUE(graph.RefsBalanced());
    }
}
