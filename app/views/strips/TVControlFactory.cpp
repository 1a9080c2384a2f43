/*
 * Turns a strip kind into the ordered list of widget ids for that strip. One table says which
 * sections accept each widget name, another ties a strip kind to its INI section and built-in
 * order. ReadWidgetList checks what its reader returns against both, and ReadAppWidgetList
 * supplies a reader over the application's settings. The tab filter stands apart and uses neither
 * table.
 */
#include "app/views/strips/TVControlFactory.h"

#include "app/views/strips/TVStripBase.h"
#include "platform/mfc/WinApp.h"
#include "ui/framework/BaseApp.h"

namespace {

// Sections a widget is accepted in.
enum : unsigned { kAudio = 1, kMidi = 2, kBus = 4, kSurround = 8 };

struct WidgetName {
    int id;
    const char16_t* name;
    unsigned sections;
};
// A name without the section's bit counts as unknown there: "pan" under "Surround Widgets" is
// refused, because its entry lacks kSurround.
constexpr WidgetName kNames[] = {
    {kWidgetVolume, u"volume", kAudio | kMidi | kBus | kSurround},
    {kWidgetPan, u"pan", kAudio | kMidi | kBus},
    {kWidgetTrim, u"Trim", kAudio | kMidi},
    {kWidgetInput, u"Input", kAudio | kMidi},
    {kWidgetOutput, u"Output", kAudio | kMidi | kBus | kSurround},
    {kWidgetChannel, u"Channel", kMidi},
    {kWidgetBank, u"Bank", kMidi},
    {kWidgetPatch, u"Patch", kMidi},
    {kWidgetKey, u"Key", kMidi},
    {kWidgetTime, u"Time", kMidi},
    {kWidgetChorus, u"Chorus", kMidi},
    {kWidgetReverb, u"Reverb", kMidi},
    {kWidgetFx, u"FX", kAudio | kMidi | kBus | kSurround},
    {kWidgetInterleave, u"Interleave", kAudio | kBus},
    {kWidgetAux, u"Aux", kAudio | kBus | kSurround},
    {kWidgetInputGain, u"inputgain", kBus | kSurround},
    {kWidgetInputPan, u"inputpan", kBus},
    {kWidgetPrv, u"PRV", kMidi},
    {kWidgetSnapToScale, u"SnapToScale", kMidi},
};

struct Section {
    int kind;
    const char16_t* name;
    unsigned accepts;
    std::vector<int> defaults;
};
// The table is built on the first call and lives until the program ends, so the returned pointer
// stays good. Null for a kind that has no entry.
const Section* SectionOf(int kind) {
    static const Section sections[] = {
        {kStripAudioTrack, u"Audio Widgets", kAudio, {0, 1, 2, 14, 3, 4, 12, 15}},
        {kStripMidiTrack, u"Midi Widgets", kMidi, {20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 10, 11, 21}},
        {kStripAudioBus, u"Bus Widgets", kBus, {0, 1, 18, 19, 4, 14, 12, 15}},
        {kStripSurroundBus, u"Surround Widgets", kSurround, {0, 18, 4, 12, 15}},
    };
    for (const Section& s : sections)
        if (s.kind == kind) return &s;
    return nullptr;
}

}  // namespace

std::vector<int> ReadWidgetList(int stripKind, const IniReader& read) {
    const Section* section = SectionOf(stripKind);
    if (!section) return {};
    std::vector<int> list;
    // As many keys as the default order has widgets.
    for (size_t i = 0; i < section->defaults.size(); ++i) {
        CString key;
        key.Format(u"W%d", int(i));
        // An empty reader acts like a missing key and so leads to the default order.
        const CString value = read ? read(section->name, key) : CString();
        const WidgetName* found = nullptr;
        if (!value.IsEmpty())
            for (const WidgetName& w : kNames)
                if ((w.sections & section->accepts) && value.CompareNoCase(w.name) == 0) found = &w;
        // One bad key discards the names already read: with W0 to W6 good and W7 missing, an audio
        // bus still gets 0, 1, 18, 19, 4, 14, 12, 15.
        if (!found) return section->defaults;
        // Repeats are not filtered: a widget named by two keys stands twice in the list.
        list.push_back(found->id);
    }
    return list;
}

BOOL WidgetShownOnTab(int tabKind, int widget) {
    // Answered ahead of the switch because none of the tab lists names this widget.
    if (widget == kWidgetPrv) return TRUE;
    switch (tabKind) {
        case 1:
            return widget == kWidgetVolume || widget == kWidgetPan || widget == kWidgetTrim || widget == kWidgetInputGain ||
                   widget == kWidgetInputPan || widget == kWidgetAux;
        case 2:
            return widget == kWidgetFx || widget == kWidgetChorus || widget == kWidgetReverb || widget == kWidgetAux ||
                   widget == kWidgetSnapToScale;
        case 3:
            return widget == kWidgetInput || widget == kWidgetOutput || widget == kWidgetChannel || widget == kWidgetBank ||
                   widget == kWidgetPatch || widget == kWidgetKey || widget == kWidgetTime || widget == kWidgetInterleave;
        default: return TRUE;
    }
}

std::vector<int> ReadAppWidgetList(int stripKind) {
    // If the application object is not a CBaseApp the cast gives null, each key reads as empty and
    // the default order results.
    auto* app = dynamic_cast<CBaseApp*>(AfxGetApp());
    return ReadWidgetList(stripKind, [app](LPCWSTR section, LPCWSTR key) {
        CString value;
        if (app) app->GetIniString(value, key, u"", section);
        return value;
    });
}
