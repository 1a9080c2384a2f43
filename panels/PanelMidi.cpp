/*
 * Converts events between the panel's form and the sequencer's, and builds the function through
 * which a panel sends. That function handles MCI text first, whatever the mode; other events are
 * converted and then go to a port or a track. The two conversions do not cover the same kinds: MCI
 * text, for one, is only converted outwards.
 */
#include "panels/PanelMidi.h"

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/EventPatch.h"
#include "platform/mm/Mci.h"
#include "platform/win/Debug.h"
#include "seqengine/MidiDevices.h"

#include <memory>
#include <string>

// On FALSE, out has not been touched.
BOOL PanelEventToEvent(const PanelEvent& in, CEvent* out) {
    // Only the low four bits count, so the channel cannot spill into the kind: kind 0xB0 on
    // channel 2 gives status 0xB2.
    const BYTE ch = static_cast<BYTE>(in.channel & 0x0F);
    switch (in.kind) {
    case 3: {
        std::u16string text(in.text.begin(), in.text.end());
        *out = CEvent(EventKind::MCI, text.c_str());
        return TRUE;
    }
    case 8:
        *out = CEvent(EventKind::SYSXDATA, in.sysx.data(), static_cast<int>(in.sysx.size()));
        return TRUE;
    case 0x60: case 0x70: case 0xA0: case 0xB0:
        *out = CEvent(static_cast<BYTE>(in.kind | ch), in.data1, in.data2);
        return TRUE;
    case 0x90:
        *out = CEvent(static_cast<BYTE>(0x90 | ch), in.data1, in.data2);
        return TRUE;
    case 0xC0:
        *out = CEvent(static_cast<BYTE>(0xC0 | ch), in.data1, in.data2);
        SetPatchFields(*out, in.data2, 0, in.data1);
        return TRUE;
    case 0xD0: case 0xE0:
        *out = CEvent(static_cast<BYTE>(in.kind | ch), in.data1);
        return TRUE;
    case 0xF0:
        *out = CEvent(EventKind::SYSX, in.data1);
        return TRUE;
    default:
        return FALSE;
    }
}

// Resets out first; on FALSE it still carries the kind and channel, so the result must be checked
// before use.
BOOL EventToPanelEvent(const CEvent& in, PanelEvent* out) {
    *out = PanelEvent();
    const BYTE kind = in.GetKind();
    out->kind = kind;
    out->channel = in.GetChannel();
    switch (kind) {
    case EventKind::SYSXDATA:
        if (in.GetSysxLength() > 0) out->sysx.assign(in.GetSysxData(), in.GetSysxData() + in.GetSysxLength());
        return TRUE;
    case 0x60: case 0x70: case 0xB0:
        out->data1 = in.GetCtrlNum();
        out->data2 = in.GetCtrlVal();
        return TRUE;
    case 0x90: case 0xA0:
        out->data1 = in.data1 & 0x7F;
        out->data2 = in.data2 & 0x7F;
        return TRUE;
    case 0xC0:
        // The fields cross over here: the event's own data1 lands in the panel's data2.
        out->data1 = in.attr;
        out->data2 = in.data1;
        return TRUE;
    case 0xD0:
        out->data1 = in.data1;
        return TRUE;
    case 0xE0:
        // The bend travels as one 14-bit number, 0 to 16383, in data1 alone.
        out->data1 = in.GetValue14();
        return TRUE;
    default:
        return FALSE;
    }
}

CPanel::Output MakeSequencerOutput(std::function<CTrack*(int index)> trackAt) {
    // Held by pointer because copying a std::function copies its captures; all copies of one
    // output then share the flag.
    auto refusedOnce = std::make_shared<bool>(false);
    return [trackAt, refusedOnce](int mode, int target, const PanelEvent& e) {
        if (e.kind == 3) {
            // Command lines go to the MCI stand-in, which takes its harmless wave-audio subset and
            // refuses the rest; a panel says so once, not at every move of a widget.
            const std::u16string text(e.text.begin(), e.text.end());
            // The command is sent every time; the flag only silences later log lines.
            if (mciSendStringW(text.c_str(), nullptr, 0, nullptr) != 0 && !*refusedOnce) {
                *refusedOnce = true;
                OutputDebugStringW((u"A panel's MCI command was refused: " + text + u"\n").c_str());
            }
            return;
        }
        CEvent event;
        if (!PanelEventToEvent(e, &event)) return;
        if (mode == 1) {
            // In mode 1 target is a port; in any other mode it is a track index, and the event is
            // dropped if no track is found.
            SendEventToPort(target, -1, event, 0, 0);
        } else if (CTrack* track = trackAt ? trackAt(target) : nullptr) {
            PreviewEventOnTrack(track, event, 0, 0);
        }
    };
}
