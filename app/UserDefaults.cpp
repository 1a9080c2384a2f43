/*
 * Builds what a new user starts with and writes it to the settings store. The Add functions fill a
 * settings object for each preset, wrap it in the page or persist object that owns that kind, and
 * keep the bytes SavedBy gets from it. FactoryPresetTable collects them on its first call, and
 * InstallFactoryPresets writes them below a key for each class id. InstallUserDefaults ties it
 * together: folders first if there is a program object, then presets, then the default scales.
 */
#include "app/UserDefaults.h"

#include <initializer_list>

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/PresetMgr.h"
#include "app/UserFolders.h"
#include "app/documents/AudioProcessPages.h"
#include "app/documents/BounceSettingsPersist.h"
#include "app/documents/EvtFiltPropPage.h"
#include "app/MidiInputFilterPropertySheet.h"
#include "commands/filter/EventFilterCriteria.h"
#include "commands/filter/EventFilterSlots.h"
#include "app/scales/ScaleLibrary.h"
#include "foundation/PathUtil.h"
#include "platform/win/Registry.h"

namespace {

constexpr UINT kNoProjectFolderWarning = 17108;
// The level in dB the gain rows give a path that is to be off; Mute has it on all four.
constexpr double kOff = -144.0;

// The bytes come from the owner's own save code, so no layout is repeated here and a change to
// what an owner saves reaches its presets by itself. The owner must hold its final values before
// the call; callers pass objects that live on their stack.
std::vector<BYTE> SavedBy(IPersistStream* owner) {
    std::vector<BYTE> bytes;
    CPersistPresetTarget(owner).SavePresetState(&bytes);
    return bytes;
}

void AddGainPresets(std::vector<FactoryPreset>& table) {
    struct Row {
        const char16_t* name;
        double ll, rl, lr, rr;
        BOOL invertLeft, invertRight;
    };
    // Straight paths first and last; a boost or a cut leaves the cross paths off.
    const Row rows[] = {
        {u"Inverted Average", -6.0, -6.0, -6.0, -6.0, TRUE, TRUE},
        {u"Swap Channels", kOff, 0.0, 0.0, kOff, FALSE, FALSE},
        {u"Pan Center, Both Channels", 0.0, 0.0, 0.0, 0.0, FALSE, FALSE},
        {u"Pan Center, Both Channels (-6dB)", -6.0, -6.0, -6.0, -6.0, FALSE, FALSE},
        {u"Pan Center, Left Channel Only", 0.0, kOff, 0.0, kOff, FALSE, FALSE},
        {u"Pan Center, Right Channel Only", kOff, 0.0, kOff, 0.0, FALSE, FALSE},
        {u"Mute", kOff, kOff, kOff, kOff, FALSE, FALSE},
        {u"0.5dB Boost", 0.5, kOff, kOff, 0.5, FALSE, FALSE},
        {u"0.5dB Cut", -0.5, kOff, kOff, -0.5, FALSE, FALSE},
        {u"6dB Boost", 6.0, kOff, kOff, 6.0, FALSE, FALSE},
        {u"6dB Cut", -6.0, kOff, kOff, -6.0, FALSE, FALSE},
        {u"3dB Cut", -3.0, kOff, kOff, -3.0, FALSE, FALSE},
        {u"3dB Boost", 3.0, kOff, kOff, 3.0, FALSE, FALSE},
        {u"2dB Cut", -2.0, kOff, kOff, -2.0, FALSE, FALSE},
        {u"2dB Boost", 2.0, kOff, kOff, 2.0, FALSE, FALSE},
        {u"1dB Cut", -1.0, kOff, kOff, -1.0, FALSE, FALSE},
        {u"1dB Boost", 1.0, kOff, kOff, 1.0, FALSE, FALSE},
        {u"Phase Invert", 0.0, kOff, kOff, 0.0, TRUE, TRUE},
        {u"Default", 0.0, kOff, kOff, 0.0, FALSE, FALSE},
    };
    for (const Row& r : rows) {
        GainOptions options;
        // The array order is ll, rl, lr, rr, the order of the row's columns. Swap Channels becomes
        // -144, 0, 0, -144: the straight paths are off and the cross paths are at full level.
        options.db[0] = r.ll, options.db[1] = r.rl, options.db[2] = r.lr, options.db[3] = r.rr;
        options.invert[0] = r.invertLeft, options.invert[1] = r.invertRight;
        CGainPropPage page(&options);
        table.push_back({CGainPropPage::kPresetClass, r.name, SavedBy(&page)});
    }
}

void AddNormalizePresets(std::vector<FactoryPreset>& table) {
    const std::pair<const char16_t*, double> rows[] = {
        {u"Normalize to maximum peak value", 0.0}, {u"Normalize to -1.0dB", -1.0}, {u"Normalize to -0.5dB", -0.5},
        {u"Normalize to -1.5dB", -1.5},            {u"Normalize to -2dB", -2.0},   {u"Default", 0.0}};
    for (const auto& [name, db] : rows) {
        // The page takes the level by address and the rows are const, so each pass gives it a copy
        // of its own.
        double level = db;
        CNormalizePropPage page(&level);
        table.push_back({CNormalizePropPage::kPresetClass, name, SavedBy(&page)});
    }
}

void AddRemoveDcPresets(std::vector<FactoryPreset>& table) {
    struct Row {
        const char16_t* name;
        BOOL useThreshold, firstSeconds;
    };
    const Row rows[] = {{u"Remove DC Offset", FALSE, FALSE},
                        {u"Remove DC Offset (scan first 5 seconds)", FALSE, TRUE},
                        {u"Remove DC Offset (threshold = -90dB)", TRUE, FALSE}};
    for (const Row& r : rows) {
        RemoveDcOptions options;
        options.useThreshold = r.useThreshold;
        // All three rows carry -90 dB, but only the last switches the threshold on.
        options.thresholdDb = -90.0;
        options.firstSeconds = r.firstSeconds;
        CRemoveDcOffsetPropPage page(&options);
        table.push_back({CRemoveDcOffsetPropPage::kPresetClass, r.name, SavedBy(&page)});
    }
}

// Mix options: 0-4 track, clip, bus, effects and mixer automation; 5 bus effects, 6 track
// effects; 7 track mutes and solos, 8 bus mutes; 9-12 archive states, bus values, trims and
// sends as they are; 13 as fast as it can.
void AddMixdownPresets(std::vector<FactoryPreset>& table) {
    // These numbers go unchanged into m_eSourceKind, so they must agree with what the bounce
    // settings mean by them.
    enum Source : DWORD { kTracks = 0, kBuses = 1, kEntireMix = 3 };
    struct Row {
        const char16_t* name;
        DWORD source, channels, fileType;
        std::initializer_list<int> off;
    };
    const Row rows[] = {
        {u"Raw Tracks", kTracks, 1, 1, {}},
        {u"What You Hear", kEntireMix, 1, 1, {}},
        {u"All - Ignore Mute/Solo", kEntireMix, 1, 1, {7, 8}},
        {u"Entire Mix - No FX", kEntireMix, 1, 1, {3, 5, 6}},
        {u" [All]", kEntireMix, 1, 1, {}},
        {u" [None]", kEntireMix, 1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {u"Buses - Split Mono", kBuses, 2, 1, {}},
        {u"Raw Tracks - No Automation/FX", kTracks, 1, 1, {0, 1, 2, 3, 4, 5, 6}},
        {u"RAW Broadcast Wave Files", kTracks, 1, 2, {}},
    };
    for (const Row& r : rows) {
        BounceSettings settings = BounceToFileDefaults();
        settings.m_eSourceKind = r.source;
        settings.m_eChannelFormat = r.channels;
        settings.m_eFileType = r.fileType;
        // Only the listed options are cleared; the others keep what BounceToFileDefaults gave
        // them. " [None]" clears 0 to 12 and so leaves 13 at its default, while " [All]" clears
        // nothing.
        for (int i : r.off) settings.m_abMixOptions[i] = 0;
        CBounceSettingsPersist persist(&settings);
        table.push_back({CBounceSettingsPersist::kPresetClass, r.name, SavedBy(persist.GetPersistStreamFace())});
    }
}

// The event filter's page values for one choice of kinds, over the ranges a reset gives; the
// beats as a 4/4 project shows them (the page refuses a beat past the project's numerator).
void AddEventFilterPresets(std::vector<FactoryPreset>& table) {
    struct Row {
        const char16_t* name;
        std::initializer_list<int> kinds;  // empty: every kind
    };
    const Row rows[] = {
        {u"All Events", {}},
        {u"Notes", {kFilterNote}},
        {u"Controllers", {kFilterControl}},
        {u"Patch Changes", {kFilterPatch}},
        {u"Pitch Wheel", {kFilterWheel}},
        {u"Key Aftertouch", {kFilterKeyAft}},
        {u"Channel Aftertouch", {kFilterChanAft}},
        {u"RPN and NRPN", {kFilterRpn, kFilterNrpn}},
        {u"Text and Lyrics", {kFilterText, kFilterLyric}},
        {u"System Exclusive", {kFilterSysxBank, kFilterSysxData}},
    };
    // The reset's ranges are taken from the program's slot, which is put back as it was.
    EventFilterSlot* shared = GetEventFilterSlot(0);
    // The slot must exist before the first call of FactoryPresetTable: without it these presets
    // are left out, and the table is not built again.
    if (!shared) return;
    const EventFilterSlot kept = *shared;
    // The reset writes into the program's slot itself, so the copy above has to come first. Keep
    // early returns out of the lines up to the restore, or the filter in use would stay reset.
    ResetEventFilterSlots(0, 1, nullptr);
    const EventFilterSlot reset = *shared;
    *shared = kept;
    for (const Row& r : rows) {
        EventFilterSlot slot = reset;
        // An empty list leaves the include flags as the reset has them. Otherwise all flags are
        // cleared before the named kinds are set, so "RPN and NRPN" ends with exactly two on.
        if (r.kinds.size() != 0) {
            for (BOOL& on : slot.include) on = FALSE;
            for (int kind : r.kinds) slot.include[kind] = TRUE;
        }
        CEventFilterCriteria criteria;
        criteria.LoadFrom(&slot, 4, 960);
        CEvtFiltPropPage page(nullptr, &criteria, 0);
        table.push_back({GetEventFilterOptionsClsid(), r.name, SavedBy(&page)});
    }
}

// One channel, or all, of every MIDI input a machine is likely to have; a track's filter keeps
// the preset's name as its text.
void AddMidiInputFilterPresets(std::vector<FactoryPreset>& table) {
    constexpr LONG kInputs = 16;
    // Makes seventeen presets: -1 stands for all channels, and 0 to 15 are named from 1, so
    // channel 9 is saved as "Channel 10".
    for (int channel = -1; channel < 16; ++channel) {
        CString name;
        if (channel < 0) name = u"All Channels";
        else name.Format(u"Channel %d", channel + 1);
        CMidiInputFilter filter;
        for (LONG device = 0; device < kInputs; ++device) filter.EnableChannel(device, channel);
        // The text has to be set before the save below, or the saved bytes would lack it.
        filter.SetText(name);
        table.push_back({CMidiInputFilterPropertySheet::kPresetClass, name, SavedBy(filter.GetPersistStreamFace())});
    }
}

}  // namespace

// The table is built at the first call and not at program start, which matters because the event
// filter presets read a slot of the running program. The reference stays good until the program
// exits. The order of the calls below is the order of writing.
const std::vector<FactoryPreset>& FactoryPresetTable() {
    static const std::vector<FactoryPreset> table = [] {
        std::vector<FactoryPreset> t;
        AddGainPresets(t);
        AddNormalizePresets(t);
        AddRemoveDcPresets(t);
        AddMixdownPresets(t);
        AddEventFilterPresets(t);
        AddMidiInputFilterPresets(t);
        return t;
    }();
    return table;
}

void SetupUserFolder(CFenwirthApp* app, LPCWSTR valueName, int id, const CString& defaultFolder) {
    CString folder;
    {
        // The block closes this key before SetUserPathFolder stores the result under the same
        // "UserPaths".
        CAppRegKey paths(u"UserPaths", FALSE);
        paths.ReadString(valueName, u"", &folder);
    }
    // IsExistingFolder may change its argument: a stored "D:\Songs\" goes on as "D:\Songs", while
    // "D:\" is short enough to stay as it is.
    if (folder.IsEmpty() || !IsExistingFolder(folder)) folder = defaultFolder;
    // A stored folder that reached this line exists, so only the default can still need making.
    // The test also drops a trailing separator from the default before it is stored.
    if (!IsExistingFolder(folder)) CreateFolderPath(folder.GetString(), 0xFFFFFFFFu);
    app->SetUserPathFolder(id, folder, TRUE);
}

void InitUserFolders(CFenwirthApp* app) {
    CString projects;
    {
        CMakerRegKey maker(nullptr, TRUE);
        maker.ReadString(u"ProjectDir", u"", &projects);
    }
    // Returning here comes before any folder is looked at, so a missing "ProjectDir" holds back
    // all the folders, not just the projects folder.
    if (projects.IsEmpty()) {
        app->WarningBoxById(kNoProjectFolderWarning, 0);
        return;
    }
    const CString own = ProgramFolder16();
    // Holds own by reference, so it must not outlive this function.
    const auto beside = [&own](LPCWSTR name) { return MakeUserPathFile(own, name, nullptr); };
    const CString samples = beside(u"Sample Content");
    struct Row {
        LPCWSTR name;
        int id;
        CString folder;
    };
    // These are only defaults; a stored folder that still exists wins over its row. WrkFolder
    // alone comes from "ProjectDir". Nine rows share "Sample Content" and four have a folder of
    // their own, all named from the program's folder.
    const Row rows[] = {
        {u"WrkFolder", kWrkFolder, projects},
        {u"TplFolder", kTplFolder, samples},
        {u"TrackTplFolder", kTrackTplFolder, beside(u"Track Templates")},
        {u"TrackIconsFolder", kTrackIconsFolder, beside(u"Track Icons")},
        {u"EvlFolder", kEvlFolder, samples},
        {u"LayoutFolder", kLayoutFolder, samples},
        {u"WavFileFolder", kWavFileFolder, samples},
        {u"VideoFileFolder", kVideoFileFolder, samples},
        {u"SysxFileFolder", kSysxFileFolder, samples},
        {u"PlayListFolder", kPlayListFolder, samples},
        {u"GrooveFolder", kGrooveFolder, samples},
        {u"PanelFolder", kPanelFolder, samples},
        {u"DrumMapFolder", kDrumMapFolder, beside(u"Drum Maps")},
        {u"PatternFolder", kPatternFolder, beside(u"Pattern Brush Patterns")},
    };
    for (const Row& r : rows) SetupUserFolder(app, r.name, r.id, r.folder);
}

void InstallFactoryPresets() {
    // The batch must stay in scope for the whole loop, since it gathers the writes made while it
    // lives.
    talvo::RegistryWriteBatch batch;  // all of them reach the settings file in one write
    for (const FactoryPreset& preset : FactoryPresetTable()) {
        CAppRegKey key(CPresetMgr::StoreKey(preset.classId).GetString(), TRUE);
        // A kind whose key cannot be opened is passed over, and the rest are still installed.
        if (!key.GetKey()) continue;
        // A preset the user saved under a factory name is the user's.
        if (key.GetBinarySize(preset.name.GetString()) > 0) continue;
        // A value that exists but holds no bytes counts as missing and is written too.
        key.WriteBinary(preset.name.GetString(), preset.bytes.data(), DWORD(preset.bytes.size()));
    }
}

void InstallUserDefaults(CFenwirthApp* app) {
    // A null program object skips the folders only; the presets and scales are still installed.
    if (app) InitUserFolders(app);
    InstallFactoryPresets();
    RestoreAllDefaultScales();
}
