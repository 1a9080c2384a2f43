/*
 * Turns a track's input into menu items and text, and a chosen item back into a stored input. The
 * build and apply functions share no state and agree only through the item ids, so a change to the
 * numbering has to be made on both sides. A MIDI input is held by the filter as one 16-bit channel
 * mask per device, bit 0 for channel 1, while an audio input is one number made by
 * EncodeInputPort. A choice goes straight into the filter or the caller's number, and no undo step
 * is made here.
 */
#include "app/documents/TrackInputChoices.h"

#include "model/MidiArith.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/engine/SeqTrackServices.h"
#include "seqengine/MidiDevices.h"

namespace {

constexpr UINT kNoInput = 17317, kAllChannels = 17318, kChannelN = 17320, kAllInputs = 18438, kNoMidiInput = 17388,
               kOmni = 18441, kChannelsPrefix = 18442, kNoAudioInput = 16749;

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// The filter is keyed by device id and not by place in the device list, so an index goes through
// here before its mask is read or written. An index with no device gives -1.
LONG DeviceKey(int index) {
    CMidiInDev* dev = GetMidiInDev(index);
    return dev ? static_cast<LONG>(dev->GetDeviceId()) : -1;
}

// Seventeen items from first: every channel, then channel 1..16.
void AppendChannelItems(HMENU menu, UINT first, WORD mask, BOOL checks, UINT disabled) {
    // Item 0 is checked for the full mask 0xFFFF alone and the single channels for a partial mask
    // alone, so a full mask shows one check and not seventeen. Mask 0x0005 checks items 1 and 3,
    // as bit c - 1 stands for channel c.
    for (UINT c = 0; c <= 16; ++c) {
        CString text = c == 0 ? Text(kAllChannels) : CString();
        if (c > 0) text.Format(Text(kChannelN).GetString(), static_cast<int>(c));
        const bool on = checks && (c == 0 ? mask == 0xFFFF : mask != 0xFFFF && ((mask >> (c - 1)) & 1));
        ::AppendMenuW(menu, MF_STRING | disabled | (on ? MF_CHECKED : 0u), first + c, text.GetString());
    }
}

// Building the menu and applying a choice both pass this count to EncodeInputPort, so that an
// entry is encoded the same way in both. Without a project or its track services it is 0.
LONG AudioInputs(CSeq* project) {
    ISeqTrackServices* s = project ? project->GetServices().seqTracks : nullptr;
    return s ? s->GetAudioInputCount(project) : 0;
}

}  // namespace

void BuildMidiInputMenu(HMENU menu, IStripInputFilter* filter, BOOL recording) {
    const UINT disabled = recording ? MF_GRAYED : 0u;
    const int devices = GetMidiInDevCount();
    bool any = false;
    WORD common = 0xFFFF;
    for (int d = 0; d < devices; ++d) {
        const WORD mask = filter ? filter->GetChannelMask(DeviceKey(d)) : 0;
        any = any || mask != 0;
        // Keeps the channels that all devices have in common: masks 0x0007 and 0x0005 leave
        // 0x0005.
        common &= mask;
    }
    ::AppendMenuW(menu, MF_STRING | disabled | (any ? 0u : MF_CHECKED), 1, Text(kNoInput).GetString());
    if (devices > 1) {
        HMENU all = ::CreatePopupMenu();
        AppendChannelItems(all, 20, common, TRUE, disabled);
        ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(all), Text(kAllInputs).GetString());
    } else {
        // With a single device there is no submenu for all inputs, so the common channels are
        // cleared to let the device's own submenu show its checks.
        common = 0;
    }
    for (int d = 0; d < devices; ++d) {
        HMENU sub = ::CreatePopupMenu();
        const WORD mask = filter ? filter->GetChannelMask(DeviceKey(d)) : 0;
        // Checks stand in one place only: once all devices share a channel they appear in the
        // submenu for all inputs, and the device submenus stay unchecked.
        AppendChannelItems(sub, 40 + 20 * d, mask, common == 0, disabled);
        CMidiInDev* dev = GetMidiInDev(d);
        ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), dev ? dev->GetName() : u"");
    }
}

LONG ApplyMidiInputMenuChoice(UINT id, IStripInputFilter* filter, BOOL recording) {
    if (recording || !filter) return 1;
    const int devices = GetMidiInDevCount();
    if (id == 1) {
        filter->Reset();
        return 0;
    }
    if (id >= 20 && id <= 36) {
        const WORD mask = id == 20 ? 0xFFFF : static_cast<WORD>(1u << (id - 21));
        for (int d = 0; d < devices; ++d) filter->SetChannelMask(DeviceKey(d), mask);
        return 0;
    }
    if (id >= 40 && id < 1000) {
        // Id 63 gives device (63 - 40) / 20 = 1 and c = 63 % 20 - 1 = 2, so that device gets mask
        // 0x0004, channel 3, and the other devices get 0. Ids 57 to 59 lie in the gap between two
        // submenus; their c of 16 to 18 is turned away by the next check.
        const int device = static_cast<int>(id - 40) / 20;
        const int c = static_cast<int>(id % 20) - 1;
        if (device >= devices || c > 15) return 1;
        for (int d = 0; d < devices; ++d)
            filter->SetChannelMask(DeviceKey(d), d != device ? 0 : c < 0 ? 0xFFFF : static_cast<WORD>(1u << c));
        return 0;
    }
    return 1;
}

void BuildAudioInputMenu(HMENU menu, CSeq* project, LONG storedInput, BOOL recording) {
    const UINT disabled = recording ? MF_GRAYED : 0u;
    ::AppendMenuW(menu, MF_STRING | disabled | (storedInput == -1 ? MF_CHECKED : 0u), 1, Text(kNoInput).GetString());
    CSeqPortList ports(project);
    const LONG audio = AudioInputs(project);
    for (int k = 0; k < ports.GetInputCount(); ++k) {
        // The check compares encoded numbers and not list places, because storedInput holds the
        // encoded form.
        const LONG stored = EncodeInputPort(k, audio);
        ::AppendMenuW(menu, MF_STRING | disabled | (stored == storedInput ? MF_CHECKED : 0u), static_cast<UINT>(k + 2),
                      ports.GetInputName(stored).c_str());
    }
}

LONG ApplyAudioInputMenuChoice(UINT id, LONG* storedInput, CSeq* project, BOOL recording) {
    if (!storedInput || recording || id == 0) return 1;
    *storedInput = id == 1 ? -1 : EncodeInputPort(static_cast<LONG>(id) - 2, AudioInputs(project));
    return 0;
}

CString FormatMidiInputName(IStripInputFilter* filter) {
    const int devices = GetMidiInDevCount();
    int withMask = 0, first = -1;
    WORD firstMask = 0, common = 0xFFFF;
    for (int d = 0; d < devices; ++d) {
        const WORD mask = filter ? filter->GetChannelMask(DeviceKey(d)) : 0;
        common &= mask;
        // The counter moves only for a device with a mask, and its old value 0 marks the first of
        // them. That device's mask supplies the channel text, also when the name shown is the one
        // for all inputs.
        if (mask != 0 && withMask++ == 0) first = d, firstMask = mask;
    }
    if (withMask == 0) return Text(kNoMidiInput);
    CString device;
    if (common != 0 && devices > 1) device = Text(kAllInputs);
    else if (CMidiInDev* dev = GetMidiInDev(first)) device = dev->GetName();
    CString channels = firstMask == 0xFFFF ? Text(kOmni) : Text(kChannelsPrefix);
    if (firstMask != 0xFFFF)
        for (int c = 0; c < 16; ++c)
            if ((firstMask >> c) & 1) {
                CString n;
                n.Format(u"%d ", c + 1);
                channels += n;
            }
    CString text;
    text.Format(u"%s - %s", device.GetString(), channels.GetString());
    return text;
}

CString FormatAudioInputName(CSeq* project, LONG storedInput) {
    if (storedInput == -1) return Text(kNoAudioInput);
    return CString(CSeqPortList(project).GetInputName(storedInput).c_str());
}

CString FormatTrackInputName(CTrack* track) {
    if (!track) return CString();
    if (track->IsAudioTrack()) return FormatAudioInputName(track->GetProject(), track->GetStrip().GetInput());
    return FormatMidiInputName(track->GetStrip().GetInputFilter());
}
