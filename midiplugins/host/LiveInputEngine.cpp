/*
 * Splits the input thread's calls between two targets: ring input goes to the live MIDI input,
 * scheduled actions and input passes to the effects' host, and either of the two may be null.
 */
#include "midiplugins/host/LiveInputEngine.h"

#include <atomic>

#include "foundation/DebugLog.h"
#include "platform/win/Errors.h"
#include "seqengine/LiveMidiInput.h"

CLiveInputEngine::CLiveInputEngine(CLiveMidiInput* live, IMidiInputEngine* effects) : m_live(live), m_effects(effects) {
    static std::atomic<bool> logged{false};
    if (!m_effects)
        LogAbsentOnce(logged, g_sequencerEngineLog, "MIDI effects' input pass absent: effects get no pulse on the input thread");
}

void CLiveInputEngine::RunDueScheduledActions() {
    if (m_effects) m_effects->RunDueScheduledActions();
}

// Without a live input this is FALSE, so the ring then counts as empty.
BOOL CLiveInputEngine::HasUnreadInput() { return m_live && m_live->HasUnreadInput(); }

HRESULT CLiveInputEngine::ProcessMidiInputRing() {
    if (!m_live) return E_POINTER;
    m_live->ProcessMidiInput();
    return S_OK;
}

HRESULT CLiveInputEngine::RunMidiInputPass(CMidiDataQueue* queue, LONG offset) {
    return m_effects ? m_effects->RunMidiInputPass(queue, offset) : E_NOTIMPL;
}
