#include "app/ProgramSeqTransport.h"

#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/SeqProjectLink.h"

LONG CProgramSeqTransport::GetAudioInputCount(CSeq*) {
    const int n = EngineProjectLink().GetAudInputCount();
    return n > 0 ? n : 0;
}

LONG CProgramSeqTransport::GetMidiOutDevCount() { return ::GetMidiOutDevCount(); }

BOOL CProgramSeqTransport::RenderStreamsNow() {
    IAudioRenderEngine* render = GetRenderEngine();
    return render && render->IsIdle() == S_OK ? TRUE : FALSE;
}
