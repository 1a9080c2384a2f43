/*
 * Checks that connection points hand out cookies, hold and release their sinks, and refuse sinks
 * that lack the right interface. A point shares its life with its container: references taken on
 * the point are counted by the container, whose count must be back at 1 when a test ends. Sources
 * and sinks live on the stack and only count, so a reference kept too long or dropped too often
 * shows up as a wrong number. Sinks are notified from a snapshot of the list, which lets the list
 * change during the calls.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/ConnectionPoint.h"

namespace {

const IID kSinkA = {0x1E0B5C11, 0x0001, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 8}};
const IID kSinkB = {0x1E0B5C11, 0x0002, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 8}};

// Both points are members and are given the container's address, so they cannot outlive it.
// Release only counts and never deletes, which is what allows a Source to be a local variable.
struct Source : IConnectionPointContainer {
    std::atomic<ULONG> refs{1};
    CConnectionPoint a{this, kSinkA};
    CConnectionPoint b{this, kSinkB};
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IConnectionPointContainer) {
            *object = static_cast<IConnectionPointContainer*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) override {
        if (points) *points = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** point) override {
        // The search goes over this list by interface id, so a further point would have to be
        // added here, with the count beside it raised to match.
        CConnectionPoint* const points[] = {&a, &b};
        return FindConnectionPointIn(points, 2, iid, point);
    }
};

// Answers kSinkA only; counts its references, and may unadvise itself when called.
struct Sink : IUnknown {
    ULONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == kSinkA) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
};

}  // namespace

TEST(ConnectionPoint, AdviseGivesFreshCookiesAndUnadviseTakesEachOnce) {
    Source source;
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(source.FindConnectionPoint(kSinkA, &point), S_OK);
    EXPECT_EQ(point, static_cast<IConnectionPoint*>(&source.a));
    EXPECT_EQ(source.refs, 2u);  // the point counts on its container
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kSinkA);
    IConnectionPointContainer* back = nullptr;
    ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    EXPECT_EQ(back, &source);
    back->Release();

    Sink one, two;
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(point->Advise(&one, &c1), S_OK);
    ASSERT_EQ(point->Advise(&two, &c2), S_OK);
    EXPECT_NE(c1, 0u);
    EXPECT_NE(c1, c2);
    EXPECT_EQ(one.refs, 2u);
    EXPECT_EQ(source.a.GetSinkCount(), 2u);
    // The snapshot is a temporary and is gone after this line. If it lasted longer, its references
    // would spoil the counts checked below.
    EXPECT_EQ(source.a.GetSinks().size(), 2u);

    EXPECT_EQ(point->Unadvise(c1), S_OK);
    EXPECT_EQ(one.refs, 1u);
    // A cookie works once. The second try is refused and leaves the count of the sink alone.
    EXPECT_EQ(point->Unadvise(c1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
    // A cookie is not given again after its sink left.
    DWORD c3 = 0;
    ASSERT_EQ(point->Advise(&one, &c3), S_OK);
    EXPECT_NE(c3, c1);
    EXPECT_NE(c3, c2);

    source.a.UnadviseAll();
    // This sink came back under c3, so UnadviseAll had a reference to it to release as well as the
    // one to the second sink.
    EXPECT_EQ(one.refs, 1u);
    EXPECT_EQ(two.refs, 1u);
    point->Release();
    EXPECT_EQ(source.refs, 1u);
}

TEST(ConnectionPoint, RefusesWrongSinksAndUnknownInterfaces) {
    Source source;
    // Any value other than null will do here: it is never used as a point and only shows that the
    // failed search clears it.
    IConnectionPoint* point = reinterpret_cast<IConnectionPoint*>(&source);
    EXPECT_EQ(source.FindConnectionPoint(IID_IUnknown, &point), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
    EXPECT_EQ(source.FindConnectionPoint(kSinkA, nullptr), E_POINTER);

    Sink sink;
    DWORD cookie = 99;
    // The sink does not answer kSinkB.
    EXPECT_EQ(source.b.Advise(&sink, &cookie), CONNECT_E_CANNOTCONNECT);
    // The cookie started as 99, so a refused sink sets it to 0, which is no valid cookie for this
    // point.
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(sink.refs, 1u);
    EXPECT_EQ(source.a.Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(source.a.Advise(&sink, nullptr), E_POINTER);
    IEnumConnections* e = nullptr;
    EXPECT_EQ(source.a.EnumConnections(&e), E_NOTIMPL);

    // The point is a face of its container: other identifiers come from the container.
    void* unknown = nullptr;
    ASSERT_EQ(source.a.QueryInterface(IID_IUnknown, &unknown), S_OK);
    // COM asks that all faces of one object give the same IUnknown, so the point has to answer
    // with its container's and not its own.
    EXPECT_EQ(unknown, static_cast<IConnectionPointContainer*>(&source));
    static_cast<IUnknown*>(unknown)->Release();
    EXPECT_EQ(source.refs, 1u);
}

// A point that keeps sinks as given counts cookies from 0; a null sink takes no cookie.
TEST(ConnectionPoint, SinksKeptAsGivenFromCookieZero) {
    Source source;
    // The 0 is the first cookie and the false turns off the request for kSinkB. Sink would refuse
    // that interface, so the Advise below succeeds only because the point does not ask.
    CConnectionPoint point(&source, kSinkB, 0, false);
    Sink sink;
    DWORD cookie = 7;
    EXPECT_EQ(point.Advise(nullptr, &cookie), E_POINTER);
    ASSERT_EQ(point.Advise(&sink, &cookie), S_OK);  // the sink does not answer kSinkB
    // The null sink before it used up no number, so the first real one still gets 0. In this mode
    // 0 is a valid cookie and cannot stand for "not connected".
    EXPECT_EQ(cookie, 0u);
    ASSERT_EQ(point.Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    // The same sink may be advised twice. Each entry has its own cookie and its own reference: 1 +
    // 2 = 3.
    EXPECT_EQ(sink.refs, 3u);
    EXPECT_EQ(point.Unadvise(0), S_OK);
    EXPECT_EQ(point.Unadvise(0), CONNECT_E_NOCONNECTION);
    point.UnadviseAll();
    // Unadvise(0) took the count from 3 to 2, and UnadviseAll released the entry left under cookie
    // 1.
    EXPECT_EQ(sink.refs, 1u);
}

// A sink called from the snapshot may unadvise itself without deadlocking the point.
TEST(ConnectionPoint, SinkMayUnadviseWhileBeingNotified) {
    Source source;
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(source.a.Advise(&sink, &cookie), S_OK);
    // The snapshot holds a reference of its own to each sink, so a sink stays alive for the rest
    // of its turn even after Unadvise has dropped the one in the list. The snapshot lasts until
    // the loop ends, and only then does the count return to 1.
    for (const ComPtr<IUnknown>& s : source.a.GetSinks()) {
        EXPECT_EQ(s.Get(), &sink);
        EXPECT_EQ(source.a.Unadvise(cookie), S_OK);
    }
    EXPECT_EQ(source.a.GetSinkCount(), 0u);
    EXPECT_EQ(sink.refs, 1u);
}
