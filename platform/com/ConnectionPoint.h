// Outgoing interfaces: a container object hands out one connection point per sink interface, and
// each point keeps the sinks advised to it under the cookies it gave them.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

#define CONNECT_E_NOCONNECTION _HRESULT_TYPEDEF_(0x80040200)
#define CONNECT_E_ADVISELIMIT _HRESULT_TYPEDEF_(0x80040201)
#define CONNECT_E_CANNOTCONNECT _HRESULT_TYPEDEF_(0x80040202)

extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_IEnumConnections;
extern const IID IID_IEnumConnectionPoints;

struct IConnectionPoint;
struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
    STDMETHOD(Next)(ULONG count, CONNECTDATA* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumConnections** copy) PURE;
};

struct IEnumConnectionPoints : IUnknown {
    STDMETHOD(Next)(ULONG count, IConnectionPoint** items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumConnectionPoints** copy) PURE;
};

struct IConnectionPoint : IUnknown {
    STDMETHOD(GetConnectionInterface)(IID* iid) PURE;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) PURE;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) PURE;
    STDMETHOD(Unadvise)(DWORD cookie) PURE;
    STDMETHOD(EnumConnections)(IEnumConnections** connections) PURE;
};

struct IConnectionPointContainer : IUnknown {
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) PURE;
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** point) PURE;
};

// One connection point living inside its container as one of its faces: it shares the
// container's reference count and identity (every identifier but IConnectionPoint is asked of the
// container), so a sink's hold on the point keeps the container. With askSink, Advise asks the
// sink for the point's interface and keeps that face counted (CONNECT_E_CANNOTCONNECT when it
// has none); otherwise the sink is kept as given and the caller asks it when it notifies.
// Cookies count up from firstCookie and are never reused while the point lives. Enumeration is
// not offered (E_NOTIMPL).
class CConnectionPoint : public IConnectionPoint {
public:
    CConnectionPoint(IConnectionPointContainer* container, REFIID iid, DWORD firstCookie = 1, bool askSink = true)
        : m_container(container), m_iid(iid), m_nextCookie(firstCookie), m_lastCookie(firstCookie - 1), m_askSink(askSink) {}
    CConnectionPoint(const CConnectionPoint&) = delete;
    CConnectionPoint& operator=(const CConnectionPoint&) = delete;
    virtual ~CConnectionPoint() = default;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return m_container->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_container->Release(); }

    STDMETHOD(GetConnectionInterface)(IID* iid) override;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) override;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override;
    STDMETHOD(Unadvise)(DWORD cookie) override;
    STDMETHOD(EnumConnections)(IEnumConnections** connections) override;

    REFIID GetIid() const { return m_iid; }
    // The sinks advised now, each counted, in the order they were advised; the caller calls
    // them with no lock of the point held, so a sink may advise or unadvise from its callback.
    std::vector<ComPtr<IUnknown>> GetSinks() const;
    size_t GetSinkCount() const;
    // Lets every sink go (the container's teardown).
    void UnadviseAll();

private:
    struct Connection {
        DWORD cookie;
        ComPtr<IUnknown> sink;
    };
    IConnectionPointContainer* m_container;
    IID m_iid;
    mutable std::mutex m_lock;
    std::vector<Connection> m_connections;
    DWORD m_nextCookie;
    const DWORD m_lastCookie;  // the cookie after it would wrap round to the first
    bool m_exhausted = false;
    const bool m_askSink;
};

// FindConnectionPoint over a container's fixed set of points: E_POINTER, then the point whose
// interface is iid with a reference, or CONNECT_E_NOCONNECTION.
HRESULT FindConnectionPointIn(CConnectionPoint* const* points, size_t count, REFIID iid, IConnectionPoint** point);
