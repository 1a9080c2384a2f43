// The program's transport as MIDI plug-ins and control surfaces drive it through their host
// context: play and stop, record, the loop switches, and the now time and loop range in any of
// the plug-ins' time formats. It acts on the engine's project (the one opened or played last).
// The object lives as long as the program; references only count.
#pragma once

#include <atomic>
#include <functional>

#include "model/engine/MfxInterfaces.h"
#include "midiplugins/host/MidiFxContext.h"

class CSeq;
class CTransportCommands;

class CAppTransportFace final : public ITalvoTransport, public IMfxAppTransport {
public:
    // project: the engine's project now (null: none).
    CAppTransportFace(CTransportCommands* commands, std::function<CSeq*()> project)
        : m_commands(commands), m_project(std::move(project)) {}
    CAppTransportFace(const CAppTransportFace&) = delete;
    CAppTransportFace& operator=(const CAppTransportFace&) = delete;

    // IMfxAppTransport
    ITalvoTransport* GetAppTransport() override;

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }

    // ITalvoTransport: E_UNEXPECTED without a project, E_INVALIDARG for a state or kind that is
    // none of the three, E_POINTER for a missing record, E_FAIL when the transport refused.
    STDMETHOD(SetTransportState)(LONG state, BOOL value) override;
    STDMETHOD(GetTransportState)(LONG state, BOOL* value) override;
    STDMETHOD(SetTransportTime)(LONG kind, MfxTimeValue* time) override;
    STDMETHOD(GetTransportTime)(LONG kind, MfxTimeValue* time) override;

private:
    CTransportCommands* m_commands;
    std::function<CSeq*()> m_project;
    std::atomic<ULONG> m_refs{1};
};
