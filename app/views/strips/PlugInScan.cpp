// The scans that fill the plug-in managers, and the user's excluded plug-ins as they are read.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "app/AppText.h"
#include "app/views/strips/PlugInMenus.h"
#include "app/views/strips/ReWireDevices.h"
#include "audio/engine/TimeStretch.h"
#include "platform/win/Text.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mfc/Menu.h"
#include "platform/win/Debug.h"
#include "platform/win/Registry.h"

namespace {

// OfferToExcludePlugIn writes its subkeys under this same path.
const char16_t kExcludedKey[] = u"Software\\Fenwirth Music Software\\ExcludedPlugIns";
const char16_t kMidiFiltersKey[] = u"Software\\Fenwirth Music Software\\MIDI Filters";
const char16_t kDescriptionsKey[] = u"FenwirthPlugIns";
const char16_t kSoftSynthsKey[] = u"MfxSoftSynths";
// Where the filter mapper enters filters registered without a category of their own, and the
// media type of the pins an audio effect has.
constexpr GUID kMappedFilterCategory = {0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr GUID kAudioMediaType = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// The scan's candidates at most, filters and media objects together.
constexpr size_t kMaxCandidates = 1024;

// One row for each PlugInKind, in the order of the enum; the manager classes pick theirs by index.
// Several blocks touch, as 56384 to 56447 and 56448 to 57119 do, so an id one past a block's end
// already belongs to another list. A block cannot grow without moving its neighbour. The clip rows
// share their texts and grayed command with the track rows but have ids of their own.
const CPlugInManager::Block kBlocks[] = {
    {56448, 57119, 18599, 18611, 33123, u"Audio FX", u"(Audio FX)"},
    {53600, 54271, 18599, 18611, 33123, u"Audio FX", u"(Audio FX)"},
    {56384, 56447, 18598, 18612, 33122, u"MIDI FX", u"(MIDI FX)"},
    {53536, 53599, 18598, 18612, 33122, u"MIDI FX", u"(MIDI FX)"},
    {56128, 56383, 18201, 18613, 33788, u"Soft Synths", u"(Soft Synths)"},
    {57120, 57151, 18614, 18615, 33804, u"ReWire", u"(ReWire)"},
};

// Classes with audio pins that are no effects, never listed.
const char* const kNeverListed[] = {
    "CFDBCF35-29FB-11D4-8551-009027DC745A", "CFDBCF43-29FB-11D4-8551-009027DC745A",
    "52B63860-DC93-11CE-A099-00AA00479A58", "08AF6540-4F21-11CF-AACB-0020AF0B99A3", "022B8142-0946-11CF-BCB1-444553540000",
    "6A08CF80-0E18-11CF-A24D-0020AFD79767", "B4CA2970-DD2B-11D0-9DFA-00AA00AF3494", "F8388A40-D5BB-11D0-BE5A-0080C706568E",
    "4A2286E0-7BEF-11CE-9BD9-0000E202599C", "4009F700-AEBA-11D1-8344-00C04FB92EB7", "DA6B07A0-AB5D-11D0-9DD3-00AA006BA2BA",
    "38BE3000-DBF4-11D0-860E-00A024CFEF6D", "86D0F280-2510-11D1-9B67-006097BA977C", "46E32B01-A465-11D1-B550-006097242D8D",
    "73F7A062-8829-11D1-B550-006097242D8D", "17CCA71B-ECD7-11D0-B908-00A0C9223196", "22E24591-49D0-11D2-BB50-006008320064",
    "F6488D47-8748-11D1-9A70-00A0C90DA1EF", "15EAE3E0-874A-11D1-9A70-00A0C90DA1EF", "15EAE3E2-874A-11D1-9A70-00A0C90DA1EF",
    "FEE0D121-1CD3-11D3-A9CA-00AA00C7EF04", "E6858E01-F3DD-11D2-87DB-00C0F02D00F6", "8A501D43-2552-412F-93DE-ECA8C7C244A5",
    "C0521388-2266-11D4-A66D-00AA00BA6958", "451AD9C2-4CEB-4C5A-BC90-463E4F3C1E0C", "CB51EFC1-40D6-11D3-B265-00A0C9A3A56F",
    "0FCB6383-3F0C-11D1-811C-00600817C3C9", "959A25D0-0803-4740-9FCC-C02F3E80404C", "0E074DF2-82DB-4267-A391-D0B9EBE11A64",
    "A3BBEF80-C3FD-11D1-9A70-00A0C90DA1EF", "CFDBCF36-29FB-11D4-8551-009027DC745A", "FA9D48C6-0ED3-493C-A2DB-53A54B0D9E1E",
    "3EF7F654-F12A-4AF0-ACFC-BC08D0DDCBD4", "79158C33-64C7-4A7F-9CBA-78FFF2F174B4", "2F9903A2-A72C-4BC4-B3B1-81A7FFE484A7",
    "B2C94E27-E9EF-47D2-9E21-47EA8D891FC1", "B96A37C0-7BB8-11D1-811C-00600817C3C9", "B96A37C1-7BB8-11D1-811C-00600817C3C9",
    "B96A37C2-7BB8-11D1-811C-00600817C3C9", "F701EBE0-5CFB-11D1-811C-00600817C3C9", "73D35440-2EEE-11D3-9A5E-006008C4F42D",
    "37991421-0EE0-11D3-A3A3-00104BC92418", "F7E670C0-DB43-11CF-BBFA-00AA00A8658E", "F7FDEB7D-B94C-11CF-BBF8-00AA00A8658E",
    "F7FDEB7E-B94C-11CF-BBF8-00AA00A8658E", "6E4FD240-5431-11D0-B2DE-444553540000", "E1BA0A80-E4A0-11CF-BBFD-00AA00A8658E",
    "851392E0-DB55-11D0-835E-00609779959B", "52CAB881-EE61-11D0-B2DE-444553540000", "D9F27F11-E138-11CF-BBFD-00AA00A8658E",
    "AEB17743-807E-4FA4-8C71-07A9F0693D15", "CDCDD6A0-C016-11D0-82A4-00AA00B5CA1B", "26721E10-390C-11D0-8A22-00A0C90C9156",
    "1AE60860-8297-11D0-9643-00AA00A89C1D", "AF7D8180-A8F9-11CF-9A46-00AA00B7DAD1", "C1F400A0-3F08-11D3-9F0B-006008039E37",
    "145BC782-FC0C-11CF-BE4B-00AA003F29A1", "7E2E0DC1-31FD-11D2-9C21-00104B3801F6", "21D60AF3-5200-4383-B2DA-0030CBED5C92",
    "80C36F3F-94B9-4054-985B-C9295B728B83",
};
// Listed for real-time use, but left out of the processing menu.
const char kRealTimeOnly[] = "0EC38CB6-422E-4889-9FB9-CFABCA2EA5CC";
// Marked excluded by both the audio and the synth scan, so FindPlugIn finds it there while no menu
// offers it.
const char kPitchEditor[] = "3CB6453B-E79A-4A8C-AD02-943F87C2EAC6";
const char kLoopPlayer[] = "F718845E-BC87-4248-83C4-A9C99294EA63";
// The General MIDI synth that comes with the program: listed whether or not an installer entered it.
const char kBuiltInSynth[] = "3C1E8A52-6D0B-4F7E-9A21-5B7C0E4D91A6";
constexpr UINT kBuiltInSynthName = 18616;

// The tables hold class ids without braces, which CLSIDFromString requires, so they are added
// here. Widening character by character is enough because the ids are plain ASCII.
GUID ScanGuidOf(const char* text) {
    std::u16string braced = u"{";
    for (const char* c = text; *c; ++c) braced += char16_t(*c);
    braced += u"}";
    GUID id = GUID_NULL;
    CLSIDFromString(braced.c_str(), &id);
    return id;
}

// The table is parsed on the first call and kept, since the audio scan asks for each candidate.
bool ScanNeverListed(const GUID& id) {
    static const std::vector<GUID> table = [] {
        std::vector<GUID> ids;
        for (const char* text : kNeverListed) ids.push_back(ScanGuidOf(text));
        return ids;
    }();
    return std::any_of(table.begin(), table.end(), [&](const GUID& t) { return IsEqualGUID(t, id); });
}

CString ScanBraced(const GUID& id) {
    WCHAR text[39] = {};
    StringFromGUID2(id, text, 39);
    return CString(text);
}

// A string value, or empty when missing or of another type.
CString ScanText(HKEY key, LPCWSTR value) {
    WCHAR text[512] = {};
    // One character less than the buffer is offered, so 511 characters at most are read and the
    // zeroed last one ends the text. A longer value fails the query and counts as missing. A null
    // value name reads the key's default value.
    DWORD bytes = sizeof(text) - sizeof(WCHAR), type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return CString();
    text[511] = 0;
    return CString(text);
}

// The output is written after type and size have been checked, so on failure a caller keeps the
// default it set, such as the help topic -1.
bool ScanDword(HKEY key, LPCWSTR value, DWORD* out) {
    BYTE bytes[4] = {};
    DWORD size = sizeof bytes, type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, bytes, &size) != ERROR_SUCCESS || type != REG_DWORD || size != 4)
        return false;
    *out = DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
    return true;
}

// Names are collected before a caller opens or tests any of them. A null key gives an empty list,
// which lets the scans run over a missing store without a check of their own.
std::vector<CString> ScanSubkeys(HKEY key) {
    std::vector<CString> names;
    for (DWORD i = 0; key; ++i) {
        WCHAR name[256] = {};
        // The call replaces this with the name's length, so it must be set to the buffer size
        // again in each round.
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name);
    }
    return names;
}

// Owns one registry key opened for reading and closes it at the end of its scope. A key that does
// not open is held as null, which Has and ScanSubkeys take as empty. Copying is ruled out because
// two owners would close the same handle.
class CScanKey {
public:
    CScanKey(HKEY root, const CString& path) {
        if (RegOpenKeyExW(root, path.GetString(), 0, KEY_READ, &m_key) != ERROR_SUCCESS) m_key = nullptr;
    }
    ~CScanKey() {
        if (m_key) RegCloseKey(m_key);
    }
    CScanKey(const CScanKey&) = delete;
    CScanKey& operator=(const CScanKey&) = delete;
    HKEY get() const { return m_key; }
    // The subkey is opened just for the test and closed again when the temporary goes.
    bool Has(const GUID& id) const { return m_key && CScanKey(m_key, ScanBraced(id)).get(); }

private:
    HKEY m_key = nullptr;
};

// What the registry stores yield before filtering: the class and the name as registered, which may
// be empty.
struct ScanCandidate {
    GUID clsid;
    CString name;
};

// The filter mapper's audio filters: the plug-in registry's instances of the audio category.
void AddAudioFilters(std::vector<ScanCandidate>* out) {
    const CScanKey instances(HKEY_CLASSES_ROOT, CString(u"CLSID\\") + ScanBraced(kAudioPlugInCategory) + u"\\Instance");
    for (const CString& sub : ScanSubkeys(instances.get())) {
        // All three sources append to one vector, so the limit holds for their sum and a source
        // near the end may be cut short.
        if (out->size() >= kMaxCandidates) return;
        const CScanKey row(instances.get(), sub);
        CString id = ScanText(row.get(), u"CLSID");
        // An entry without a "CLSID" value is taken to be named by its class; when that text is no
        // class id either, the conversion below fails and the entry is dropped.
        if (id.IsEmpty()) id = sub;
        ScanCandidate c{GUID_NULL, ScanText(row.get(), u"FriendlyName")};
        if (SUCCEEDED(CLSIDFromString(id.GetString(), &c.clsid))) out->push_back(c);
    }
}

// Whether the mapper's row lists a pin of the direction (1: output) that takes audio.
bool ScanHasAudioPin(HKEY row, DWORD direction) {
    const CScanKey pins(row, CString(u"Pins"));
    const CString audio = ScanBraced(kAudioMediaType);
    for (const CString& name : ScanSubkeys(pins.get())) {
        const CScanKey pin(pins.get(), name);
        DWORD value = 0;
        // A pin without a readable direction counts for neither side.
        if (!ScanDword(pin.get(), u"Direction", &value) || value != direction) continue;
        if (CScanKey(pin.get(), CString(u"Types\\") + audio).get()) return true;
    }
    return false;
}

// The filters registered through the filter mapper with an audio input and an audio output.
void AddMappedAudioFilters(std::vector<ScanCandidate>* out) {
    const CScanKey instances(HKEY_CLASSES_ROOT, CString(u"CLSID\\") + ScanBraced(kMappedFilterCategory) + u"\\Instance");
    for (const CString& sub : ScanSubkeys(instances.get())) {
        if (out->size() >= kMaxCandidates) return;
        const CScanKey row(instances.get(), sub);
        // Direction 0 is input and 1 output. Both are required, so a filter that just produces or
        // just plays audio is not taken for an effect.
        if (!ScanHasAudioPin(row.get(), 0) || !ScanHasAudioPin(row.get(), 1)) continue;
        CString id = ScanText(row.get(), u"CLSID");
        if (id.IsEmpty()) id = sub;
        ScanCandidate c{GUID_NULL, ScanText(row.get(), u"FriendlyName")};
        if (SUCCEEDED(CLSIDFromString(id.GetString(), &c.clsid))) out->push_back(c);
    }
}

// The registered media objects of the audio-effect category.
void AddAudioEffectObjects(std::vector<ScanCandidate>* out) {
    const CScanKey category(HKEY_CLASSES_ROOT, CString(u"DirectShow\\MediaObjects\\Categories\\") + ScanBraced(kDmoAudioEffectCategory));
    for (const CString& sub : ScanSubkeys(category.get())) {
        if (out->size() >= kMaxCandidates) return;
        ScanCandidate c{GUID_NULL, CString()};
        // The subkey's name is the class id here, so one that does not parse has no class to list.
        if (FAILED(CLSIDFromString(sub.GetString(), &c.clsid))) continue;
        const CScanKey object(HKEY_CLASSES_ROOT, CString(u"DirectShow\\MediaObjects\\") + sub);
        // The object's name is the default value of its own key, not of the category entry.
        c.name = ScanText(object.get(), nullptr);
        out->push_back(c);
    }
}

// The exclusions in memory. LoadExcludedPlugIns replaces them, ExcludePlugIn and the synth scan
// add to them, and the scans ask ScanIsExcluded when they make a record.
std::vector<GUID> g_excluded;
std::function<HRESULT(const GUID&, LPCWSTR)> g_inventory;

bool ScanIsExcluded(const GUID& id) {
    return std::any_of(g_excluded.begin(), g_excluded.end(), [&](const GUID& e) { return IsEqualGUID(e, id); });
}

// Leaves a line in the debug output, since the scan goes on and the plug-in is simply absent from
// the menus.
void ScanLogSkipped(const ScanCandidate& c, HRESULT hr) {
    CString line;
    line.Format(u"Plug-in scan: %s (%s) left out, the engine refused it (0x%08X)\n", c.name.GetString(),
                ScanBraced(c.clsid).GetString(), unsigned(hr));
    OutputDebugStringW(line.GetString());
}

// Collects candidates from three registry places, filters them, and inserts a record for each one
// that remains. The checks run before the record is made, so a class that is passed over is
// unknown to FindPlugIn, while an excluded one is kept at the tail and can still be found by
// class.
class CAudioPlugInManager final : public CPlugInManager {
public:
    CAudioPlugInManager() : CPlugInManager(kBlocks[0]) {}
    BOOL Enumerate() override {
        Clear();
        // Plug-ins whose registration waits for a first use are entered before the scan.
        TalvoEnterDeferredClasses();
        // The order of the sources matters when a class is in more than one: the first that gets
        // as far as a record gives the name. A candidate dropped for an empty name leaves no
        // record, so a later source can still supply the class.
        std::vector<ScanCandidate> candidates;
        AddAudioFilters(&candidates);
        AddMappedAudioFilters(&candidates);
        AddAudioEffectObjects(&candidates);
        const CScanKey synths(HKEY_CLASSES_ROOT, kSoftSynthsKey), descriptions(HKEY_CLASSES_ROOT, kDescriptionsKey);
        // Counts the command ids taken by shown records; excluded ones sit behind them and use up
        // none.
        UINT running = GetFirstCommandId();
        for (const ScanCandidate& c : candidates) {
            // A class entered in both registries is listed once.
            if (ScanNeverListed(c.clsid) || FindPlugIn(c.clsid)) continue;
            BOOL excluded = ScanIsExcluded(c.clsid), processing = TRUE;
            static const GUID realTimeOnly = ScanGuidOf(kRealTimeOnly), pitchEditor = ScanGuidOf(kPitchEditor);
            if (IsEqualGUID(c.clsid, realTimeOnly)) processing = FALSE;
            // The mark is put on the record itself and not into g_excluded, so ExcludedPlugIns
            // does not report the class on this account.
            if (IsEqualGUID(c.clsid, pitchEditor)) excluded = TRUE, processing = FALSE;
            if (g_inventory) {
                // One the engine cannot take is left out; the others are still listed and grouped.
                const HRESULT hr = g_inventory(c.clsid, c.name.GetString());
                if (FAILED(hr)) {
                    ScanLogSkipped(c, hr);
                    continue;
                }
            }
            CString name = c.name.Left(127);
            // Classes entered as soft synths belong to the synth list. This test comes after the
            // inventory call, so the inventory has been told of them all the same.
            if (name.IsEmpty() || synths.Has(c.clsid)) continue;
            CString description, helpFile;
            // Stays -1 when the class has no description key or no help topic in it.
            LONG topic = -1;
            if (descriptions.Has(c.clsid)) {
                const CScanKey d(descriptions.get(), ScanBraced(c.clsid));
                description = ScanText(d.get(), u"Description");
                helpFile = ScanText(d.get(), u"HelpFilePath");
                DWORD value = 0;
                if (ScanDword(d.get(), u"HelpFileTopic", &value)) topic = LONG(value);
            }
            name = ListedAudioPlugInName(name);
            // Name and menu name start out equal; GroupNamesByPrefix splits them for records that
            // end up in a group.
            auto r = std::make_unique<CPlugIn>(c.clsid, kPlugInKindFilter, name, name, description, helpFile, topic);
            r->processingListed = processing;
            // The bins create what the registry names: every listed filter may run in real time,
            // but the time stretch, which works offline only.
            r->realTimeListed = IsEqualGUID(c.clsid, CLSID_Stretch) ? FALSE : TRUE;
            r->excluded = excluded;
            Insert(std::move(r));
            // The block has 57119 - 56448 + 1 = 672 ids. After the 672nd shown record running is
            // 57120, past the last id, and the scan ends.
            if (!excluded && ++running > GetLastCommandId()) break;
        }
        // Grouping compares neighbours, so it has to wait until each record has its sorted place.
        GroupNamesByPrefix();
        return TRUE;
    }
};

// The audio plug-ins that may go into a clip's bin (those the engine runs in real time).
class CClipAudioPlugInManager final : public CPlugInManager {
public:
    CClipAudioPlugInManager() : CPlugInManager(kBlocks[1]) {}
    BOOL Enumerate() override {
        Clear();
        // Asking for the audio manager creates and scans it when it does not exist yet.
        for (const auto& a : PlugInManager(PlugInKind::Audio).Records()) {
            // Leaving records out shifts those behind them, so a plug-in's position, and with it
            // its offset in the command block, can differ between the two lists.
            if (!a->realTimeListed) continue;
            auto r = std::make_unique<CPlugIn>(a->clsid, a->kind, a->name, a->menuName, a->description, a->helpFile,
                                               a->helpTopic);
            // The constructor set this from the name it was given, which by now may be a group's
            // title; the copy puts the scanned name back.
            r->listedName = a->listedName;
            r->realTimeListed = a->realTimeListed;
            r->processingListed = a->processingListed;
            r->excluded = a->excluded;
            Insert(std::move(r));
        }
        return TRUE;
    }
};

// The user-type name a class is registered with ("CLSID\{class}"), at most 128 characters.
CString ScanClassName(const GUID& id) {
    const CScanKey k(HKEY_CLASSES_ROOT, CString(u"CLSID\\") + ScanBraced(id));
    // A class that is not registered, or has no default value, gives an empty text, which callers
    // use as the sign that it is not there.
    return ScanText(k.get(), nullptr).Left(128);
}

// MIDI effects whose classes are hosted for the program's own purposes, never offered.
const char* const kNeverListedMfx[] = {
    "B7441A60-0F5B-11D2-9134-00600817CDCA", "20648980-2230-11D2-AF6A-00104BC9200C", "5FA5E6E3-0A82-11D2-9134-00600817CDCA",
    "012F4602-10EB-11D2-A266-00AA0061EA5D", "BD337AA1-DC8E-11D2-A8E0-0000A0090DAF", "03A707E0-EF2D-11D1-AFFF-00A0C90DA071",
    "FB965400-F92E-11D1-AFFF-00A0C90DA071", "75547F20-E36C-11D1-AFFF-00A0C90DA071",
};
// Inserted into chains, but it has no offline use.
const char kRealTimeOnlyMfx[] = "E528B3F8-0243-4378-B5EC-BE616109FA89";

bool ScanNeverListedMfx(const GUID& id) {
    return std::any_of(std::begin(kNeverListedMfx), std::end(kNeverListedMfx),
                       [&](const char* text) { return IsEqualGUID(ScanGuidOf(text), id); });
}

// Lists the classes named by the subkeys of the machine's filter key. The name comes from the
// class registration, so an entry whose class is gone from the registry is passed over.
class CMidiPlugInManager final : public CPlugInManager {
public:
    CMidiPlugInManager() : CPlugInManager(kBlocks[2]) {}
    BOOL Enumerate() override {
        Clear();
        const CScanKey filters(HKEY_LOCAL_MACHINE, kMidiFiltersKey), descriptions(HKEY_CLASSES_ROOT, kDescriptionsKey);
        static const GUID realTimeOnly = ScanGuidOf(kRealTimeOnlyMfx);
        UINT running = GetFirstCommandId();
        for (const CString& sub : ScanSubkeys(filters.get())) {
            if (running >= GetLastCommandId()) break;
            GUID id = GUID_NULL;
            if (FAILED(CLSIDFromString(sub.GetString(), &id)) || ScanNeverListedMfx(id)) continue;
            const CString name = ScanClassName(id);
            if (name.IsEmpty()) continue;
            CString description, helpFile;
            LONG topic = -1;
            if (descriptions.Has(id)) {
                const CScanKey d(descriptions.get(), ScanBraced(id));
                description = ScanText(d.get(), u"Description");
                helpFile = ScanText(d.get(), u"HelpFilePath");
                DWORD value = 0;
                if (ScanDword(d.get(), u"HelpFileTopic", &value)) topic = LONG(value);
            }
            auto r = std::make_unique<CPlugIn>(id, kPlugInKindMfx, name, name, description, helpFile, topic);
            r->realTimeListed = TRUE;
            // This one class is kept out of the processing menu but can still be inserted into
            // chains.
            r->processingListed = IsEqualGUID(id, realTimeOnly) ? FALSE : TRUE;
            r->excluded = ScanIsExcluded(id);
            // Read before the move below, after which r is null.
            const BOOL shown = !r->excluded;
            Insert(std::move(r));
            if (shown) ++running;
        }
        GroupNamesByPrefix();
        return TRUE;
    }
};

// The MIDI effects a clip's chain may take: the MIDI list as it stands, in its order.
class CClipMidiPlugInManager final : public CPlugInManager {
public:
    CClipMidiPlugInManager() : CPlugInManager(kBlocks[3]) {}
    BOOL Enumerate() override {
        Clear();
        // Scans the MIDI list first if need be. Excluded records are copied too, with their mark,
        // so a search by class finds them here as well.
        for (const auto& a : PlugInManager(PlugInKind::Midi).Records()) {
            auto r = std::make_unique<CPlugIn>(a->clsid, a->kind, a->name, a->menuName, a->description, a->helpFile,
                                               a->helpTopic);
            // As in the clip audio list, the constructor took the possibly grouped name, so the
            // scanned one is set again.
            r->listedName = a->listedName;
            r->realTimeListed = a->realTimeListed;
            r->processingListed = a->processingListed;
            r->excluded = a->excluded;
            Insert(std::move(r));
        }
        return TRUE;
    }
};

// Lists the entries of the soft synth store, plus the program's own synth when the store lacks it.
// No description is read for synths, and each record is marked for both real-time use and
// processing.
class CSynthPlugInManager final : public CPlugInManager {
public:
    CSynthPlugInManager() : CPlugInManager(kBlocks[4]) {}
    // LoadExcludedPlugIns empties g_excluded, so the loop player has to be added at each scan. The
    // test before the push keeps repeated scans from adding it twice.
    BOOL Enumerate() override {
        // The loop player is hosted by its own tracks, never inserted as a synth.
        if (!ScanIsExcluded(ScanGuidOf(kLoopPlayer))) g_excluded.push_back(ScanGuidOf(kLoopPlayer));
        Clear();
        const CScanKey key(HKEY_CLASSES_ROOT, kSoftSynthsKey);
        const GUID builtIn = ScanGuidOf(kBuiltInSynth);
        // When the store does have the class, the loop below lists it like any other entry.
        if (!key.Has(builtIn)) {
            const CString text = LoadAppText(kBuiltInSynthName);
            auto r = std::make_unique<CPlugIn>(builtIn, kPlugInKindSynth, text, text, CString(), CString(), -1);
            r->realTimeListed = r->processingListed = TRUE;
            r->excluded = ScanIsExcluded(builtIn);
            Insert(std::move(r));
        }
        // Starts past the built-in synth's id when that record was added above.
        UINT running = GetFirstCommandId() + UINT(Records().size());
        for (const CString& sub : ScanSubkeys(key.get())) {
            if (running >= GetLastCommandId()) break;
            GUID id = GUID_NULL;
            if (FAILED(CLSIDFromString(sub.GetString(), &id))) continue;
            // The class's registered name, else the name its installer gave the entry. An entry
            // with neither is passed over and left in the store: it may be another program's, and
            // a registration that fails today may work tomorrow.
            CString text = ScanClassName(id);
            if (text.IsEmpty()) {
                const CScanKey entry(key.get(), sub);
                text = ScanText(entry.get(), nullptr).Left(128);
            }
            if (text.IsEmpty()) {
                CString line;
                line.Format(u"Plug-in scan: soft synth %s has no registered name, not listed\n", sub.GetString());
                OutputDebugStringW(line.GetString());
                continue;
            }
            auto r = std::make_unique<CPlugIn>(id, kPlugInKindSynth, text, text, CString(), CString(), -1);
            r->realTimeListed = r->processingListed = TRUE;
            // The pitch editor is found by its class for its tracks but offered in no menu.
            static const GUID pitchEditor = ScanGuidOf(kPitchEditor);
            r->excluded = IsEqualGUID(id, pitchEditor) || ScanIsExcluded(id);
            // Taken before the move, which leaves r null.
            const BOOL shown = !r->excluded;
            Insert(std::move(r));
            if (shown) ++running;
        }
        GroupNamesByPrefix();
        return TRUE;
    }
};

// The devices of the inter-application enumerator, when one is installed. An enumerator that
// cannot count its devices gives an empty list: the program starts without them.
class CReWirePlugInManager final : public CPlugInManager {
public:
    CReWirePlugInManager() : CPlugInManager(kBlocks[5]) {}
    // Each failure ends with an empty or shorter list and TRUE, and the enumerator, once obtained,
    // is released on the way out.
    BOOL Enumerate() override {
        Clear();
        IReWireDeviceEnum* devices = nullptr;
        if (FAILED(CoCreateInstance(CLSID_ReWireDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_IReWireDeviceEnum,
                                    reinterpret_cast<void**>(&devices))) ||
            !devices)
            return TRUE;
        LONG count = 0;
        const HRESULT hr = devices->GetDeviceCount(&count);
        if (FAILED(hr)) {
            CString line;
            line.Format(u"Plug-in scan: the ReWire devices could not be counted (0x%08X), none listed\n", unsigned(hr));
            OutputDebugStringW(line.GetString());
            devices->Release();
            return TRUE;
        }
        UINT running = GetFirstCommandId();
        for (LONG i = 0; i < count && running < GetLastCommandId(); ++i) {
            char name[256] = {};
            if (FAILED(devices->GetDeviceName(i, name, sizeof name))) break;
            // Makes sure the text ends inside the buffer, because the conversion below is told to
            // read up to the terminator.
            name[255] = 0;
            WCHAR wide[257] = {};
            // Names arrive in the system's ANSI code page. One that cannot be converted is skipped
            // and the next device is tried.
            if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 256) <= 0) continue;
            const CString text(wide);
            // Each device record carries the enumerator's class, so FindPlugIn returns the first
            // device whichever is meant; the name tells them apart. Insert sorts them, so a list
            // position is not the device's index in the enumerator.
            auto r = std::make_unique<CPlugIn>(CLSID_ReWireDeviceEnum, kPlugInKindReWire, text, text, CString(),
                                               CString(), -1);
            // processingListed keeps its default FALSE, so devices do not appear in a processing
            // menu.
            r->realTimeListed = TRUE;
            Insert(std::move(r));
            ++running;
        }
        GroupNamesByPrefix();
        devices->Release();
        return TRUE;
    }
};

// Indexed by the PlugInKind value; a new kind needs a larger array, a row in kBlocks and a case in
// ScanMake.
std::unique_ptr<CPlugInManager> g_managers[6];
// Raised whenever the lists are dropped or a plug-in is excluded; a menu's owner can compare it
// with the value it saw while building.
UINT g_generation = 1;
bool g_excludedLoaded = false;

std::unique_ptr<CPlugInManager> ScanMake(PlugInKind kind) {
    switch (kind) {
    case PlugInKind::Audio: return std::make_unique<CAudioPlugInManager>();
    case PlugInKind::ClipAudio: return std::make_unique<CClipAudioPlugInManager>();
    case PlugInKind::Midi: return std::make_unique<CMidiPlugInManager>();
    case PlugInKind::ClipMidi: return std::make_unique<CClipMidiPlugInManager>();
    case PlugInKind::Synth: return std::make_unique<CSynthPlugInManager>();
    case PlugInKind::ReWire: return std::make_unique<CReWirePlugInManager>();
    }
    return nullptr;
}

}  // namespace

// The reference is good until DestroyPlugInManagers runs, so callers should ask again rather than
// keep it.
CPlugInManager& PlugInManager(PlugInKind kind) {
    std::unique_ptr<CPlugInManager>& m = g_managers[size_t(kind)];
    if (!m) {
        // Exclusions must be in memory before the first scan, since records get their mark while
        // they are made.
        if (!g_excludedLoaded) LoadExcludedPlugIns();
        // Stored before Enumerate runs. A clip list's scan calls this function again for the kind
        // it copies from, which fills another slot and leaves this one alone.
        m = ScanMake(kind);
        m->Enumerate();
    }
    return *m;
}

// Pointers to records and references to managers held from before are invalid after this.
void DestroyPlugInManagers() {
    for (auto& m : g_managers) m.reset();
    ++g_generation;
}

UINT PlugInListsGeneration() { return g_generation; }

// The exclusions are read again at once; each list is scanned when it is next asked for, and then
// meets the new exclusions.
void RescanPlugInManagers() {
    LoadExcludedPlugIns();
    DestroyPlugInManagers();
}

// Takes effect at the next audio scan; a list already made is not scanned again for it.
void SetPlugInInventory(std::function<HRESULT(const GUID&, LPCWSTR)> add) { g_inventory = std::move(add); }

void LoadExcludedPlugIns() {
    // Set before the key is tried, so a user without any exclusions is not looked up again for
    // each new manager.
    g_excludedLoaded = true;
    g_excluded.clear();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kExcludedKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD reset = 0;
    // The key is closed before its tree is deleted. g_excluded was emptied above, so the reset
    // holds for this run as well.
    if (ScanDword(key, u"Reset", &reset) && reset != 0) {
        RegCloseKey(key);
        RegDeleteTreeW(HKEY_CURRENT_USER, kExcludedKey);
        return;
    }
    // The names read until the first that is no class id.
    for (DWORD i = 0;; ++i) {
        WCHAR name[129] = {};
        // Set in each round because the call overwrites it with the length of the name it found.
        DWORD chars = 129;
        GUID id = GUID_NULL;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
            FAILED(CLSIDFromString(name, &id)))
            break;
        g_excluded.push_back(id);
    }
    RegCloseKey(key);
}

const std::vector<GUID>& ExcludedPlugIns() { return g_excluded; }

// Lists that exist are changed in place, without a new scan. An audio or synth list not made yet
// finds the class in g_excluded when it is scanned.
void ExcludePlugIn(const GUID& clsid) {
    if (!ScanIsExcluded(clsid)) g_excluded.push_back(clsid);
    for (PlugInKind k : {PlugInKind::Audio, PlugInKind::ClipAudio, PlugInKind::Synth})
        if (g_managers[size_t(k)]) g_managers[size_t(k)]->MarkExcluded(clsid);
    // Raised even when the class was already excluded, which costs no more than a needless menu
    // rebuild.
    ++g_generation;
}

namespace {
const char16_t kMidiPlugInsKey[] = u"Software\\MIDI Plugins";
// The program's own MIDI plug-in, offered first whenever its class is registered.
const char kOwnMidiPlugIn[] = "388B3F32-A150-4BFF-8885-08969E9F71CB";
constexpr UINT kMidiPlugInsTitle = 18411, kMidiPlugInsPlaceholder = 18412;
// Set by GetMidiPlugInCount and read by GetMidiPlugInEntry. The count must be taken first, or
// entry 0 is the first registry subkey instead of the program's own plug-in.
bool g_ownMidiPlugIn = false;

CString MidiPlugInText(UINT id, const char16_t* fallback) {
    CString text = LoadAppText(id);
    return text.IsEmpty() ? CString(fallback) : text;
}
}  // namespace

int GetMidiPlugInCount() {
    int count = 0;
    const CScanKey key(HKEY_LOCAL_MACHINE, kMidiPlugInsKey);
    DWORD subkeys = 0;
    if (key.get() && RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        count = int(subkeys);
    // A readable class name stands for being registered; without it the count covers the registry
    // subkeys alone.
    if (!ScanClassName(ScanGuidOf(kOwnMidiPlugIn)).IsEmpty()) {
        g_ownMidiPlugIn = true;
        ++count;
    }
    return count;
}

HRESULT GetMidiPlugInEntry(int index, GUID* clsid, CString* name, DWORD* type) {
    if (!clsid || !name || !type) return E_POINTER;
    // The own entry moves the registry ones up by one: index 0 is the own plug-in and index 1 the
    // registry's subkey 0. Its fixed type 0x152 contains both bits of 0x12 and nothing outside
    // 0x152, so it passes the type test in BuildMidiPlugInMenu.
    if (g_ownMidiPlugIn) {
        if (index == 0) {
            *clsid = ScanGuidOf(kOwnMidiPlugIn);
            *name = ScanClassName(*clsid);
            *type = 0x152;
            return S_OK;
        }
        --index;
    }
    const CScanKey key(HKEY_LOCAL_MACHINE, kMidiPlugInsKey);
    if (!key.get()) return S_FALSE;
    WCHAR sub[129] = {};
    DWORD chars = 129;
    // A negative index is turned away before the cast, which would make a very large DWORD of it.
    if (index < 0 || RegEnumKeyExW(key.get(), DWORD(index), sub, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const HRESULT hr = CLSIDFromString(sub, clsid);
    *name = ScanClassName(*clsid);
    const CScanKey entry(key.get(), CString(sub));
    // An entry without a proper "Type" value reports type 0, which the menu's test for 0x12 turns
    // down.
    DWORD word = 0;
    *type = ScanDword(entry.get(), u"Type", &word) ? word : 0;
    return hr;
}

void BuildMidiPlugInMenu(CMenu* menu) {
    if (!menu || !menu->GetSafeHmenu()) return;
    const CString title = MidiPlugInText(kMidiPlugInsTitle, u"MIDI Plugins");
    const CString placeholder = MidiPlugInText(kMidiPlugInsPlaceholder, u"(MIDI Plugins)");
    for (UINT i = 0; i < UINT(menu->GetMenuItemCount()); ++i) {
        CString text;
        menu->GetMenuString(i, text, MF_BYPOSITION);
        // The title is there once the popup has been built, so a second call changes nothing.
        if (text == title) return;
        if (text != placeholder) continue;
        CMenu popup;
        popup.CreatePopupMenu();
        int added = 0;
        // Besides giving the limit, this call settles whether the own plug-in is entry 0, so it
        // has to come before the loop.
        const int count = GetMidiPlugInCount();
        // The command block has room for 57343 - 57152 + 1 = 192 entries; those beyond get no
        // item.
        for (int e = 0; e < count && kMidiPlugInFirstCommand + UINT(e) <= kMidiPlugInLastCommand; ++e) {
            GUID id = GUID_NULL;
            CString name;
            DWORD type = 0;
            if (FAILED(GetMidiPlugInEntry(e, &id, &name, &type))) break;
            // Both the 0x02 and the 0x10 kinds, and nothing this program does not know.
            if ((type & 0x12) != 0x12 || (type & ~DWORD(0x152)) != 0) continue;
            // The id follows the entry number, not the count of items added, so skipped entries
            // leave gaps. With entry 1 skipped, entries 0 and 2 answer 57152 and 57154.
            popup.AppendMenu(MF_STRING, kMidiPlugInFirstCommand + UINT(e), name.IsEmpty() ? u"?" : name.GetString());
            ++added;
        }
        // The placeholder is replaced by the popup, whose handle passes to the menu with Detach,
        // or removed when nothing qualified. In the second case the popup still belongs to its
        // CMenu object.
        if (added) {
            menu->ModifyMenu(i, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup.Detach()), title.GetString());
            menu->InsertMenu(i + 1, MF_BYPOSITION | MF_SEPARATOR);
        } else {
            menu->DeleteMenu(i, MF_BYPOSITION);
        }
        return;
    }
}
