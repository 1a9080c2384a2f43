/*
 * Builds the input menus of a track, applies the id picked from them and words the current input
 * as text. An audio input is one stored number, encoded with the engine's audio input count; a
 * MIDI input is a 16-bit channel mask for each opened device, kept in the filter, with an optional
 * preset name that takes precedence in checks and text. Each builder and its Apply function share
 * one numbering of ids and fetch the device or port list on their own, so a change to the
 * numbering must be made in both.
 */
#include "app/views/track/choices/TrackInputChoices.h"

#include "app/AppText.h"
#include "app/MidiInputFilterPropertySheet.h"
#include "app/PresetMgr.h"
#include "app/documents/FenwirthDoc.h"
#include "midiplugins/MidiInputFilter.h"
#include "model/MidiArith.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/engine/SeqTrackServices.h"
#include "model/Track.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Menu.h"
#include "seqengine/MidiDevices.h"

namespace {

constexpr UINT kNoneText = 17317, kNoInputText = 16749, kAllChannels = 17318, kChannelN = 17320, kAllInputs = 18438,
               kNoMidiInput = 17388, kOmni = 18441, kChannelsPrefix = 18442, kMidiPresetsMenu = 18439,
               kMidiFilterSheetText = 18440;
// MIDI ids: 1 for none, 20 to 36 for all inputs, 40 + 20 x device for one device, and presets from
// 1000 up. The device blocks stay under 1000 for 48 devices (the last is 980 to 996). The sheet's
// id must lie outside these ranges, since the device range is tested before it.
enum : UINT { kMidiFilterSheetItem = kMidiInputFilterSheetItem, kFirstMidiPresetItem = 1000 };

// Empty for a null filter or another filter class, which the callers take as no preset.
CString MidiPresetNameOf(IStripInputFilter* filter) {
    auto* f = dynamic_cast<CMidiInputFilter*>(filter);
    return f ? f->GetText() : CString();
}

void ClearMidiPresetName(IStripInputFilter* filter) {
    if (auto* f = dynamic_cast<CMidiInputFilter*>(filter)) f->SetText(CString());
}

// The project's MIDI input presets, bound to the filter for as long as the holder lives.
class MidiInputPresets {
public:
    // m_target is bound by address, so it must live until Release; the destructor body runs before
    // the members go, which ensures that.
    explicit MidiInputPresets(CMidiInputFilter* filter) : m_target(filter) {
        m_presets = CPresetMgr::Acquire(CMidiInputFilterPropertySheet::kPresetClass, nullptr, &m_target,
                                        CMidiInputFilterPropertySheet::PresetHost());
        if (m_presets) m_presets->LoadPresetNames();
    }
    ~MidiInputPresets() { CPresetMgr::Release(m_presets, nullptr); }
    MidiInputPresets(const MidiInputPresets&) = delete;
    MidiInputPresets& operator=(const MidiInputPresets&) = delete;
    CPresetMgr* operator->() const { return m_presets; }
    explicit operator bool() const { return m_presets != nullptr; }

private:
    CMidiInputFilterPresetTarget m_target;
    CPresetMgr* m_presets = nullptr;
};

typedef std::vector<CMidiInDev*> Inputs;

Inputs InputsOf(CFenwirthDoc* doc) { return OpenedMidiInputsOf(doc ? doc->GetSeq() : nullptr); }

// Masks are filed by device id, not by list position; a bad index or an empty slot gives -1.
LONG DeviceKey(const Inputs& inputs, int index) {
    CMidiInDev* dev = index >= 0 && index < int(inputs.size()) ? inputs[size_t(index)] : nullptr;
    return dev ? static_cast<LONG>(dev->GetDeviceId()) : -1;
}

// Seventeen items from first: every channel, then channel 1..16.
void AppendChannelItems(HMENU menu, UINT first, WORD mask, BOOL checks, UINT disabled) {
    for (UINT c = 0; c <= 16; ++c) {
        CString text = c == 0 ? LoadAppText(kAllChannels) : CString();
        if (c > 0) text.Format(LoadAppText(kChannelN).GetString(), static_cast<int>(c));
        // A full mask checks the all-channels item alone; otherwise bit c - 1 stands for channel
        // c, so 0x0005 checks channels 1 and 3.
        const bool on = checks && (c == 0 ? mask == 0xFFFF : mask != 0xFFFF && ((mask >> (c - 1)) & 1));
        ::AppendMenuW(menu, MF_STRING | disabled | (on ? MF_CHECKED : 0u), first + c, text.GetString());
    }
}

}  // namespace

LONG AudioInputCountOfEngine(CSeq* project) {
    ISeqTrackServices* tracks = project ? project->GetServices().seqTracks : nullptr;
    const LONG n = tracks ? tracks->GetAudioInputCount(project) : 0;
    return n > 0 ? n : 0;
}

HRESULT BuildAudioInputMenu(CMenu* menu, CTrack* track, BOOL recording) {
    return BuildAudioInputMenu(menu, track ? track->GetProject() : nullptr, track ? track->GetStrip().GetInput() : -1,
                               recording);
}

HRESULT BuildAudioInputMenu(CMenu* menu, CSeq* project, LONG stored, BOOL recording) {
    if (!menu || !menu->GetSafeHmenu()) return E_POINTER;
    const UINT disabled = recording ? MF_GRAYED : 0;
    menu->AppendMenu(MF_STRING | disabled | (stored == -1 ? MF_CHECKED : 0), kAudioInputNone, LoadAppText(kNoneText));
    CSeqPortList ports = CSeqPortList::OfProject(project);
    const LONG audio = AudioInputCountOfEngine(project);
    const LONG count = ports.GetInputCount();
    // Menu items are numbered by list position, so the stored port is decoded to one before
    // comparing; -1 stays -1 and matches no k.
    const LONG current = stored == -1 ? -1 : DecodeInputPort(stored, audio);
    // The inputs in list order, a group's submenu ending where the next input is another group's.
    LONG k = 0;
    // Each pass consumes one run of neighbours from the same group: groups 3, 3, 5 make a submenu
    // of two and one of one. k carries over from the inner loop, whose first test uses the input
    // that set group.
    while (k < count) {
        const int group = ports.GetInputDeviceOfInput(EncodeInputPort(k, audio));
        CMenu sub;
        if (!sub.CreatePopupMenu()) return E_OUTOFMEMORY;
        for (; k < count && ports.GetInputDeviceOfInput(EncodeInputPort(k, audio)) == group; ++k) {
            const CString name(ports.GetInputName(EncodeInputPort(k, audio)).c_str());
            sub.AppendMenu(MF_STRING | disabled | (k == current ? MF_CHECKED : 0), UINT(k) + kAudioInputFirst, name);
        }
        const CString title(ports.GetInputDeviceName(group).c_str());
        // Detach passes the handle to the parent menu; left in sub, the destructor would destroy
        // it.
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
    if (index < 0 || index >= CSeqPortList::OfProject(project).GetInputCount()) return S_FALSE;
    *storedInput = EncodeInputPort(index, AudioInputCountOfEngine(project));
    return S_OK;
}

CString FormatAudioInputName(CSeq* project, LONG storedInput) {
    if (storedInput == -1) return LoadAppText(kNoInputText);
    return CString(CSeqPortList::OfProject(project).GetInputName(storedInput).c_str());
}

HRESULT FormatTrackInputName(CTrack* track, CString* out) {
    if (!track || !out) return E_POINTER;
    if (!track->IsAudioTrack()) return E_NOTIMPL;
    *out = FormatAudioInputName(track->GetProject(), track->GetStrip().GetInput());
    return S_OK;
}

void BuildMidiInputMenu(HMENU menu, IStripInputFilter* filter, BOOL recording, CFenwirthDoc* doc) {
    const UINT disabled = recording ? MF_GRAYED : 0u;
    const Inputs inputs = InputsOf(doc);
    const int devices = int(inputs.size());
    const CString preset = MidiPresetNameOf(filter);
    const bool named = !preset.IsEmpty();
    bool any = false;
    // Starts full so that ANDing leaves the channels on in all devices: 0x0003 and 0x0001 leave
    // 0x0001.
    WORD common = 0xFFFF;
    for (int d = 0; d < devices; ++d) {
        const WORD mask = filter ? filter->GetChannelMask(DeviceKey(inputs, d)) : 0;
        any = any || mask != 0;
        common &= mask;
    }
    ::AppendMenuW(menu, MF_STRING | disabled | (any || named ? 0u : MF_CHECKED), 1, LoadAppText(kNoneText).GetString());
    if (devices > 1) {
        HMENU all = ::CreatePopupMenu();
        AppendChannelItems(all, 20, common, named ? FALSE : TRUE, disabled);
        ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(all), LoadAppText(kAllInputs).GetString());
    } else {
        // With one device or none there is no joint submenu, so the zero lets the device's own
        // submenu carry the checks.
        common = 0;
    }
    for (int d = 0; d < devices; ++d) {
        HMENU sub = ::CreatePopupMenu();
        const WORD mask = filter ? filter->GetChannelMask(DeviceKey(inputs, d)) : 0;
        // The checks sit in one place: under the joint submenu when some channel is common, here
        // when none is, and in the preset list alone when a preset is named.
        AppendChannelItems(sub, 40 + 20 * d, mask, common == 0 && !named, disabled);
        CMidiInDev* dev = inputs[size_t(d)];
        ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), dev ? dev->GetName() : u"");
    }
    auto* own = dynamic_cast<CMidiInputFilter*>(filter);
    if (!doc || !own) return;
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    if (MidiInputPresets presets{own}) {
        HMENU sub = ::CreatePopupMenu();
        CString name;
        int count = 0;
        for (; presets->GetPresetName(count, &name); ++count)
            ::AppendMenuW(sub, MF_STRING | disabled | (named && name == preset ? MF_CHECKED : 0u),
                          kFirstMidiPresetItem + UINT(count), name.GetString());
        ::AppendMenuW(menu, MF_POPUP | (count == 0 ? MF_GRAYED : 0u), reinterpret_cast<UINT_PTR>(sub),
                      LoadAppText(kMidiPresetsMenu).GetString());
    }
    ::AppendMenuW(menu, MF_STRING | disabled, kMidiFilterSheetItem, LoadAppText(kMidiFilterSheetText).GetString());
}

// S_OK after a choice is carried out, S_FALSE when nothing was applied; the sheet returns S_OK
// however it is closed. Setting masks from the menu drops the preset name, since it would no
// longer describe them.
HRESULT ApplyMidiInputMenuChoice(UINT id, IStripInputFilter* filter, BOOL recording, CFenwirthDoc* doc) {
    if (!filter) return E_POINTER;
    if (recording) return S_FALSE;
    const Inputs inputs = InputsOf(doc);
    const int devices = int(inputs.size());
    if (id == 1) {
        filter->Reset();
        ClearMidiPresetName(filter);
        return S_OK;
    }
    if (id >= 20 && id <= 36) {
        const WORD mask = id == 20 ? 0xFFFF : static_cast<WORD>(1u << (id - 21));
        for (int d = 0; d < devices; ++d) filter->SetChannelMask(DeviceKey(inputs, d), mask);
        ClearMidiPresetName(filter);
        return S_OK;
    }
    if (id >= 40 && id < kFirstMidiPresetItem) {
        // Blocks are 20 wide and 40 is a multiple of 20, so id 63 gives device 1 and c = 2,
        // channel 3; id 60 gives c = -1, all channels. The unused ids 57 to 59 give 16 to 18 and
        // are turned away.
        const int device = static_cast<int>(id - 40) / 20;
        const int c = static_cast<int>(id % 20) - 1;
        if (device >= devices || c > 15) return S_FALSE;
        for (int d = 0; d < devices; ++d)
            filter->SetChannelMask(DeviceKey(inputs, d), d != device ? 0 : c < 0 ? 0xFFFF : static_cast<WORD>(1u << c));
        ClearMidiPresetName(filter);
        return S_OK;
    }
    auto* own = dynamic_cast<CMidiInputFilter*>(filter);
    if (!doc || !own) return S_FALSE;
    if (id == kMidiFilterSheetItem) {
        // Over the window the menu was opened from: a dialog's own, when it came from one.
        CMidiInputFilterPropertySheet sheet(doc, own, CWnd::GetActiveWindow());
        sheet.DoModal();
        return S_OK;
    }
    if (id >= kFirstMidiPresetItem) {
        MidiInputPresets presets{own};
        CString name;
        if (!presets || !presets->GetPresetName(int(id - kFirstMidiPresetItem), &name)) return S_FALSE;
        // The name is set only after the preset has been applied, so a failure does not label the
        // filter with it.
        if (presets->ApplyPreset(int(id - kFirstMidiPresetItem)) != S_OK) return S_FALSE;
        own->SetText(name);
        return S_OK;
    }
    return S_FALSE;
}

CString FormatMidiInputName(IStripInputFilter* filter, CSeq* project) {
    if (CString preset = MidiPresetNameOf(filter); !preset.IsEmpty()) return preset;
    const Inputs inputs = OpenedMidiInputsOf(project);
    const int devices = int(inputs.size());
    int withMask = 0, first = -1;
    WORD firstMask = 0, common = 0xFFFF;
    for (int d = 0; d < devices; ++d) {
        const WORD mask = filter ? filter->GetChannelMask(DeviceKey(inputs, d)) : 0;
        common &= mask;
        if (mask != 0 && withMask++ == 0) first = d, firstMask = mask;
    }
    if (withMask == 0) return LoadAppText(kNoMidiInput);
    CString device;
    // A channel common to several devices names them all; otherwise the first device with a mask
    // stands for the rest.
    if (common != 0 && devices > 1) device = LoadAppText(kAllInputs);
    else if (CMidiInDev* dev = first >= 0 ? inputs[size_t(first)] : nullptr) device = dev->GetName();
    // The channel list comes from that first device's mask: 0xFFFF gives the omni text alone,
    // 0x0005 the prefix followed by 1 and 3.
    CString channels = firstMask == 0xFFFF ? LoadAppText(kOmni) : LoadAppText(kChannelsPrefix);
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
