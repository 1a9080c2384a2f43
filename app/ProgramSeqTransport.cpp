#include "app/ProgramSeqTransport.h"

#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "seqengine/MidiDevices.h"
#include "model/Seq.h"
#include "seqengine/SeqProjectLink.h"

LONG CProgramSeqTransport::GetAudioInputCount(CSeq*) {
    const int n = EngineProjectLink().GetAudInputCount();
    return n > 0 ? n : 0;
}

LONG CProgramSeqTransport::GetMidiOutDevCount() { return ::GetMidiOutDevCount(); }

LONG CProgramSeqTransport::GetSampleRate(CSeq* project) {
    CAudDocument* doc = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    return doc ? doc->GetSampleRate() : m_rest->GetSampleRate(project);
}

BOOL CProgramSeqTransport::RenderStreamsNow() {
    CRenderEngineUse render;
    return render && render->IsIdle() == S_OK ? TRUE : FALSE;
}
