#include "platform/com/ConnectionPoint.h"

#include <utility>

DEFINE_GUID_VALUE(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID_VALUE(IID_IEnumConnectionPoints, 0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID_VALUE(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID_VALUE(IID_IEnumConnections, 0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

STDMETHODIMP CConnectionPoint::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IConnectionPoint) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    return m_container->QueryInterface(riid, object);
}

STDMETHODIMP CConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

STDMETHODIMP CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    m_container->AddRef();
    *container = m_container;
    return S_OK;
}

STDMETHODIMP CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    ComPtr<IUnknown> held;
    if (m_askSink) {
        IUnknown* face = nullptr;
        if (FAILED(sink->QueryInterface(m_iid, reinterpret_cast<void**>(&face))) || !face) return CONNECT_E_CANNOTCONNECT;
        held.Attach(face);
    } else {
        held = ComPtr<IUnknown>(sink);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_exhausted) return CONNECT_E_ADVISELIMIT;  // every cookie given once already
    try {
        m_connections.push_back({m_nextCookie, std::move(held)});
    } catch (...) {
        return E_FAIL;
    }
    *cookie = m_nextCookie;
    if (m_nextCookie == m_lastCookie) m_exhausted = true;
    ++m_nextCookie;
    return S_OK;
}

STDMETHODIMP CConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IUnknown> gone;  // released after the lock is left
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->cookie != cookie) continue;
            gone = std::move(it->sink);
            m_connections.erase(it);
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP CConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections) *connections = nullptr;
    return E_NOTIMPL;
}

std::vector<ComPtr<IUnknown>> CConnectionPoint::GetSinks() const {
    std::vector<ComPtr<IUnknown>> sinks;
    std::lock_guard<std::mutex> guard(m_lock);
    sinks.reserve(m_connections.size());
    for (const Connection& c : m_connections) sinks.push_back(c.sink);
    return sinks;
}

size_t CConnectionPoint::GetSinkCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connections.size();
}

void CConnectionPoint::UnadviseAll() {
    std::vector<Connection> gone;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gone.swap(m_connections);
    }
}

HRESULT FindConnectionPointIn(CConnectionPoint* const* points, size_t count, REFIID iid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (points[i] && points[i]->GetIid() == iid) {
            points[i]->AddRef();
            *point = points[i];
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}
