// Frame hosts (the MDI area, dock sites, floating frames) and the process-wide list in which
// each host is registered under the GUID of its host type.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CWnd;

// A place frames can live in. The host-type GUID follows the interface directly.
class CBaseAppHost {
public:
    explicit CBaseAppHost(const GUID& hostType) : m_hostType(hostType) {}
    CBaseAppHost(const CBaseAppHost&) = delete;
    CBaseAppHost& operator=(const CBaseAppHost&) = delete;

    // A frame joins the host (with its title) or leaves it; hosts that keep no list ignore them.
    virtual void AddFrame(CWnd* frame, LPCWSTR title);
    virtual void RemoveFrame(CWnd* frame);
    // TRUE when a frame dragged to the rectangle is over this host's drop area.
    virtual BOOL HitTestDropArea(const RECT* dragged, const GUID* host);
    virtual ~CBaseAppHost() = default;

    const GUID& GetHostType() const { return m_hostType; }

protected:
    GUID m_hostType;
};

// The list does not own its hosts; each host unregisters itself before it goes.
class CBaseAppHostList {
public:
    // The one list of the process; it outlives every host.
    static CBaseAppHostList& Instance();

    // Appends the host unless a host with that GUID is listed. A host is listed under its own
    // type: a null host or one of another type is refused.
    BOOL Register(const GUID& hostType, CBaseAppHost* host);
    BOOL Unregister(const GUID& hostType);
    CBaseAppHost* Find(const GUID& hostType) const;
    BOOL Contains(const GUID& hostType) const;
    // The host's AddFrame (frame and title) or RemoveFrame (frame); FALSE when none is listed.
    BOOL CallHost(const GUID& hostType, CWnd* frame, LPCWSTR title);
    BOOL CallHost(const GUID& hostType, CWnd* frame);
    // The type of the first host, in list order, whose drop area the rectangle hits.
    BOOL HitTest(const RECT* dragged, const GUID* host, GUID* hitType) const;

    size_t GetCount() const { return m_hosts.size(); }

private:
    std::vector<CBaseAppHost*> m_hosts;
};
