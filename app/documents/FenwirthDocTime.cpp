// The project document's now time: moved under the guard the engines need.
#include "app/AppTransport.h"
#include "app/AudioEngineOpen.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/ProgramSeqTransport.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/graph/project/ProjectGraph.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/XTime.h"

namespace {

// The document's engine is open but has no device: nothing else keeps the now time, so a move is
// also stored as the rewind position. A document without an engine has none of this.
BOOL IsOpenWithoutDevice(const CAppAudioEngine* audio) { return audio && audio->IsOpen() && !audio->WaveDev(); }

}  // namespace

void CFenwirthDoc::StoreNowTime(LONGLONG fixedTicks) {
    if (!m_seq) return;
    m_seq->SetStoredNowTime(fixedTicks);
    NotifyViews(nullptr, kHintRewindPosition, static_cast<LONG>((fixedTicks + 0x8000) >> 16));
}

BOOL CFenwirthDoc::SetNowTime(const CXTime& time) {
    if (!m_seq) return FALSE;
    const BOOL active = m_seq->GetServices().engineObjects->GetEngineSeq() == m_seq;
    CFenwirthApp* app = GetFenwirthApp();
    const BOOL gapping = (app && app->IsNowTimeGapping()) || (active && HasSelfPlayingSynth(m_seq));
    return SetNowTime(time, gapping);
}

BOOL CFenwirthDoc::SetNowTime(const CXTime& time, BOOL gapping) {
    if (!m_seq) return FALSE;
    const BOOL active = m_seq->GetServices().engineObjects->GetEngineSeq() == m_seq;
    CAppTransport* transport = GetEditGuardTransport(m_seq);
    const BOOL recording = active && transport && transport->IsRecordingAnything();
    BOOL moved = FALSE;
    if (!gapping && recording) {
        CDocEditPause pause(m_seq, CDocEditPause::kNotify);
        moved = m_seq->SetNowTime(time);
    } else if (!gapping) {
        CGraphEditHold hold(GetProjectGraph(), 3);
        moved = m_seq->SetNowTime(time);
    } else if (recording || (active && CProgramSeqTransport::RenderStreamsNow(GetAudioEngine()))) {
        CTransportStopForEdit stop(m_seq);
        moved = m_seq->SetNowTime(time);
    } else {
        CDocEditPause pause(m_seq, CDocEditPause::kNotify);
        moved = m_seq->SetNowTime(time);
    }
    if (moved) {
        LONG ticks = 0;
        m_seq->GetNowTicks(&ticks);
        NotifyViews(nullptr, kHintNowTime, ticks);
        if (IsOpenWithoutDevice(GetAudioEngine())) StoreNowTime(m_seq->GetNowTime());
    }
    return moved;
}
