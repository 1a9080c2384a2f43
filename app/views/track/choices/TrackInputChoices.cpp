#include "app/views/track/choices/TrackInputChoices.h"

#include "app/AppText.h"
#include "model/MidiArith.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/Menu.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/SeqProjectLink.h"

namespace {
constexpr UINT kNoneText = 17317, kNoInputText = 16749;
}  // namespace

LONG AudioInputCountOfEngine() {
    const int n = EngineProjectLink().GetAudInputCount();
    return n > 0 ? n : 0;
}

HRESULT BuildAudioInputMenu(CMenu* menu, CTrack* track, BOOL recording) {
    if (!menu || !menu->GetSafeHmenu()) return E_POINTER;
    const LONG stored = track ? track->GetStrip().GetInput() : -1;
    const UINT disabled = recording ? MF_GRAYED : 0;
    menu->AppendMenu(MF_STRING | disabled | (stored == -1 ? MF_CHECKED : 0), kAudioInputNone, LoadAppText(kNoneText));
    CSeq* project = track ? track->GetProject() : nullptr;
    CSeqPortList ports(project);
    const LONG audio = AudioInputCountOfEngine();
    const LONG count = ports.GetInputCount();
    const LONG current = stored == -1 ? -1 : DecodeInputPort(stored, audio);
    // The inputs in list order, a group's submenu ending where the next input is another group's.
    LONG k = 0;
    while (k < count) {
        const int group = ports.GetInputDeviceOfInput(EncodeInputPort(k, audio));
        CMenu sub;
        if (!sub.CreatePopupMenu()) return E_OUTOFMEMORY;
        for (; k < count && ports.GetInputDeviceOfInput(EncodeInputPort(k, audio)) == group; ++k) {
            const CString name(ports.GetInputName(EncodeInputPort(k, audio)).c_str());
            sub.AppendMenu(MF_STRING | disabled | (k == current ? MF_CHECKED : 0), UINT(k) + kAudioInputFirst, name);
        }
        const CString title(ports.GetInputDeviceName(group).c_str());
        menu->AppendMenu(MF_POPUP | disabled, reinterpret_cast<UINT_PTR>(sub.Detach()), title);
    }
    return S_OK;
}

HRESULT ApplyAudioInputMenuChoice(UINT id, LONG* storedInput, CSeq* project, BOOL recording) {
    if (!storedInput) return E_POINTER;
    if (recording || id == 0) return S_FALSE;
    if (id == kAudioInputNone) {
        *storedInput = -1;
        return S_OK;
    }
    // Only an input the menu offered: a stale or foreign id changes nothing.
    const LONG index = LONG(id) - LONG(kAudioInputFirst);
    if (index < 0 || index >= CSeqPortList(project).GetInputCount()) return S_FALSE;
    *storedInput = EncodeInputPort(index, AudioInputCountOfEngine());
    return S_OK;
}

HRESULT FormatTrackInputName(CTrack* track, CString* out) {
    if (!track || !out) return E_POINTER;
    if (!track->IsAudioTrack()) return E_NOTIMPL;
    const LONG stored = track->GetStrip().GetInput();
    if (stored == -1) {
        *out = LoadAppText(kNoInputText);
        return S_OK;
    }
    *out = CString(CSeqPortList(track->GetProject()).GetInputName(stored).c_str());
    return S_OK;
}
