// The application's options: loaded once at start in their order, each setter writing its value
// at once.
#include <sys/stat.h>

#include <algorithm>

#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/GlobalOptionsCommand.h"
#include "model/SeqSettingsRecords.h"
#include "app/ProgramLiveInput.h"
#include "app/ProgramSeqEngine.h"
#include "app/TransportCommands.h"
#include "app/UserFolders.h"
#include "app/views/pianoroll/PatternLibrary.h"
#include "foundation/PathUtil.h"
#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

// The casts to DWORD and back keep negative values: -2 is stored as 0xFFFFFFFE and is read as -2
// again, which the fade curves rely on.
int Reg(CAppRegKey& key, const WCHAR* name, int def) { return static_cast<int>(key.ReadDWord(name, static_cast<DWORD>(def))); }
BOOL RegBool(CAppRegKey& key, const WCHAR* name, BOOL def) { return key.ReadDWord(name, def ? 1 : 0) ? TRUE : FALSE; }

// Opens the key with the same null section as the loaders, so a value written here is the one they
// find at the next start. Options kept under a named section, such as "Track View", cannot go
// through it.
void Write(const WCHAR* name, int value) {
    CAppRegKey key(nullptr, TRUE);
    key.WriteDWord(name, static_cast<DWORD>(value));
}

}  // namespace

void CFenwirthApp::LoadFirstOptions() {
    CAppRegKey key(nullptr, FALSE);
    m_options.multiColMenus = RegBool(key, u"MultiCol Menus", TRUE);
    m_options.updateNowOnTimer = RegBool(key, u"UpdateNowOnTimer", TRUE);
    m_options.vuMeterPeriod = Reg(key, u"VUMeterPeriod", 40);
    m_options.eqPlotPeriod = Reg(key, u"EQPlotPeriod", 200);
    // Bounds the stored number before use: 9000 becomes 5000 and -1 becomes 0.
    // SaveSelectionFadeSettings writes without a check, so this is where the range is enforced.
    m_selectionFade.fadeInMs = std::clamp(Reg(key, u"SelectionFadeInMs", 10), 0, 5000);
    m_selectionFade.fadeOutMs = std::clamp(Reg(key, u"SelectionFadeOutMs", 10), 0, 5000);
    // A stored curve that is none of the three kinds counts as the linear one.
    const auto curve = [](int kind) { return kind == 2 || kind == -2 ? kind : 1; };
    m_selectionFade.fadeInCurve = curve(Reg(key, u"SelectionFadeInCurve", 1));
    m_selectionFade.fadeOutCurve = curve(Reg(key, u"SelectionFadeOutCurve", 1));
    m_selectionFade.alterExistingCurves = RegBool(key, u"SelectionFadeAlterExistingCurves", FALSE);
    m_selectionFade.alterExistingTimes = RegBool(key, u"SelectionFadeAlterExistingTimes", FALSE);
    m_selectionFade.shiftToShow = RegBool(key, u"SelectionFadeShiftToShow", FALSE);
}

// Reads from the profile or ini calls and from two registry keys, and the setter of an option has
// to write where it is read here. Where a field is passed as its own default, the value already in
// the block survives a missing entry. The localization must be ready first, as it supplies the
// defaults for the base octave and the RPN byte order.
void CFenwirthApp::LoadOptions() {
    AppOptionBlock& o = m_options;
    // The stored sense is the reverse of the field's: CachePatches 0 gives dontCachePatches TRUE.
    o.dontCachePatches = GetIniInt(u"CachePatches", 1) == 0;
    o.newTimeUpdateDeltaMs = GetIniInt(u"NewTimeUpdateDeltaMs", 40);
    o.midiPanEnvelopeLeftOnTop = GetProfileInt(u"Envelopes", u"DisplayLeftOnTopForMIDIPanEnvelopes", 1) ? TRUE : FALSE;
    CAppRegKey key(nullptr, FALSE);
    o.nonTalvoOffsetMode = Reg(key, u"NonTalvoOffsetMode", o.nonTalvoOffsetMode);
    o.nonTalvoDefaultDrumMap = Reg(key, u"NonTalvoDefaultDrumMap", o.nonTalvoDefaultDrumMap);
    o.autoSaveMinutes = Reg(key, u"AutoSaveMinutes", o.autoSaveMinutes);
    o.autoSaveChanges = Reg(key, u"AutoSaveChanges", o.autoSaveChanges);
    o.autoCrossfade = RegBool(key, u"AutoCrossfade", FALSE);
    o.cropMidi = RegBool(key, u"CropMidi", FALSE);
    o.winEat1stClick = RegBool(key, u"WinEat1stClick", FALSE);
    o.askSysxAutoSend = RegBool(key, u"AskSysxAutoSend", TRUE);
    o.stickyNow = RegBool(key, u"StickyNow", TRUE);
    o.setNowTimeWithGapping = RegBool(key, u"SetNowTimeWithGapping", FALSE);
    o.allowPerProjectAudio = RegBool(key, u"AllowPerProjectAudio", TRUE);
    // Depends on the line above: without per-project audio this is forced to FALSE, whatever is
    // stored.
    o.alwaysLaunchTemplate = o.allowPerProjectAudio ? RegBool(key, u"AlwaysLaunchTemplate", FALSE) : FALSE;
    o.alwaysCopyAudio = RegBool(key, u"AlwaysCopyAudio", TRUE);
    o.useBwfTimestamps = RegBool(key, u"UseBwfTimestamps", FALSE);
    o.exportBwf = RegBool(key, u"ExportBwf", FALSE);
    o.addOfsToBwfTimestamps = RegBool(key, u"AddOfsToBwfTimestamps", FALSE);
    o.allowUnArmedRecord = RegBool(key, u"AllowUnArmedRecord", FALSE);
    o.releaseWaveForOtherApps = RegBool(key, u"ReleaseWaveForOtherApps", FALSE);
    o.alwaysEchoCurrTrk = RegBool(key, u"AlwaysEchoCurrTrk", TRUE);
    o.gainShapeScaling = RegBool(key, u"GainShapeScaling", FALSE);
    o.displayRecordPreview = RegBool(key, u"DisplayRecordPreview", TRUE);
    o.baseOctave = Reg(key, u"BaseOctave", m_localization.DefaultBaseOctave());
    o.rpnMsbLsb = GetIniInt(u"RPN_MSB_LSB", static_cast<int>(m_localization.DefaultRpnMsbLsb())) ? TRUE : FALSE;
    o.gradientBackgrounds = RegBool(key, u"GradientBackgrounds", TRUE);
    o.auditionDuration = Reg(key, u"AuditionDuration", o.auditionDuration);
    o.displayTimeNotMBT = Reg(key, u"DisplayTimeMBT", 1) == 0;
    o.showMeterText = GetIniInt(u"ShowMeterText", 0) ? TRUE : FALSE;
    o.accessibilityMode = Reg(key, u"AccessibilityMode", 0);
    o.smpteSwitchMode = Reg(key, u"SmpteSwitchMode", o.smpteSwitchMode);
    o.smpteOnPlaySwitchMode = Reg(key, u"SmpteOnPlaySwitchMode", o.smpteOnPlaySwitchMode);
    // The comparison is unsigned, so for these three values only a stored 0 is raised, to 1.
    o.wavePreviewInputBuffers = std::max<DWORD>(1, static_cast<DWORD>(GetIniInt(u"WavePreviewInputBuffers", static_cast<int>(o.wavePreviewInputBuffers))));
    o.wavePreviewBufferPages = std::max<DWORD>(1, static_cast<DWORD>(GetIniInt(u"WavePreviewBufferPages", static_cast<int>(o.wavePreviewBufferPages))));
    o.wavePreviewSampleFrequency = std::max<DWORD>(1, static_cast<DWORD>(GetIniInt(u"WavePreviewSampleFrequency", static_cast<int>(o.wavePreviewSampleFrequency))));
    o.wavePreviewOverlay = GetIniInt(u"WavePreviewOverlay", 1) ? TRUE : FALSE;
    o.rmsAtt = Reg(key, u"RMSAtt", 300);
    o.rmsRel = Reg(key, u"RMSRel", 300);
    o.peakAtt = Reg(key, u"PeakAtt", 0);
    o.peakRel = Reg(key, u"PeakRel", 1000);
    o.tvSegmentedMeters = RegBool(key, u"TVSegmentedMeters", FALSE);
    o.cvSegmentedMeters = RegBool(key, u"CVSegmentedMeters", FALSE);
    o.peakHoldTime = Reg(key, u"PeakHoldTime", 750);
    o.peakHoldDecayRate = Reg(key, u"PeakHoldDecayRate", 50);
    o.tvShowIcons = RegBool(key, u"TVShowIcons", FALSE);
    o.tvLargeIcons = RegBool(key, u"TVLargeIcons", TRUE);
    o.mixerShowIcons = RegBool(key, u"MixerShowIcons", FALSE);
    o.mixerLargeIcons = RegBool(key, u"MixerLargeIcons", TRUE);
    o.inspectorShowIcons = RegBool(key, u"InspectorShowIcons", FALSE);
    o.inspectorLargeIcons = RegBool(key, u"InspectorLargeIcons", TRUE);
    o.tvShowIconsInHeader = RegBool(key, u"TVShowIconsInHeader", TRUE);
    o.tvShowCustomIconsInHeader = RegBool(key, u"TVShowCustomIconsInHeader", TRUE);
    o.tvShowIconsInStrip = RegBool(key, u"TVShowIconsInStrip", TRUE);
    // This has to be settled before the default height below, which uses it as both fallback and
    // lower bound. A stored 0 or 1000 is ignored and the block's 18 stays.
    const int least = GetIniInt(u"MinStripHeight", 18);
    if (least > 0 && least < 1000) o.minStripHeight = least;
    CAppRegKey trackView(u"Track View", FALSE);
    const int height = int(trackView.ReadDWord(u"DefaultStripHeight", DWORD(o.minStripHeight)));
    // With a least height of 18, a stored 40 gives 40, while 10 or 10000 gives 18. A DWORD too
    // large for an int turns negative in the cast and so also ends at the least.
    o.defaultStripHeight = height > o.minStripHeight && height < 10000 ? height : o.minStripHeight;
    // The sequencer's live input was made before the options were read.
    ApplyEchoCurrentTrack();
}

void CFenwirthApp::SetDefaultStripHeight(int height) {
    // A height below the least is raised to it, so the value kept and the value stored agree: with
    // a least of 18, asking for 12 stores 18.
    m_options.defaultStripHeight = std::max(height, m_options.minStripHeight);
    CAppRegKey key(u"Track View", TRUE);
    key.WriteDWord(u"DefaultStripHeight", DWORD(m_options.defaultStripHeight));
}

void CFenwirthApp::SetInlineEditorDefault(BOOL shown) { m_options.inlineEditorDefault = shown ? TRUE : FALSE; }

void CFenwirthApp::SetAlwaysCopyAudio(BOOL on) {
    // BOOL is an int, so a caller may pass something like 4 for true. The setters reduce it to 1
    // or 0 first, and that is what gets stored.
    m_options.alwaysCopyAudio = on ? TRUE : FALSE;
    Write(u"AlwaysCopyAudio", m_options.alwaysCopyAudio);
}
void CFenwirthApp::SetUseBwfTimestamps(BOOL on) {
    m_options.useBwfTimestamps = on ? TRUE : FALSE;
    Write(u"UseBwfTimestamps", m_options.useBwfTimestamps);
}
void CFenwirthApp::SetExportBwf(BOOL on) {
    m_options.exportBwf = on ? TRUE : FALSE;
    Write(u"ExportBwf", m_options.exportBwf);
}
void CFenwirthApp::SetStickyNow(BOOL on) {
    m_options.stickyNow = on ? TRUE : FALSE;
    Write(u"StickyNow", m_options.stickyNow);
}
void CFenwirthApp::SetNowTimeWithGapping(BOOL on) {
    m_options.setNowTimeWithGapping = on ? TRUE : FALSE;
    Write(u"SetNowTimeWithGapping", m_options.setNowTimeWithGapping);
}
void CFenwirthApp::SetCropMidi(BOOL on) {
    m_options.cropMidi = on ? TRUE : FALSE;
    Write(u"CropMidi", m_options.cropMidi);
}
void CFenwirthApp::ApplyEchoCurrentTrack() {
    // The transport commands, the engine or its live input may not exist yet. The call then does
    // nothing and the option just stays in the block, so it has to be called again once they
    // exist.
    CProgramSeqEngine* engine = m_transportCommands ? m_transportCommands->Engine() : nullptr;
    if (CProgramLiveInput* input = engine ? engine->LiveInput() : nullptr)
        input->TrackPorts()->SetEchoCurrentTrack(m_options.alwaysEchoCurrTrk);
}

void CFenwirthApp::SetRpnMsbLsb(BOOL on) { m_options.rpnMsbLsb = on ? TRUE : FALSE; }
void CFenwirthApp::SetGradientBackgrounds(BOOL on) { m_options.gradientBackgrounds = on ? TRUE : FALSE; }
void CFenwirthApp::SetDisplayTimeNotMBT(BOOL on) { m_options.displayTimeNotMBT = on ? TRUE : FALSE; }
// The stored mask is what is recorded with no project open, as the MIDI page then shows it.
void CFenwirthApp::SetRxEventMask(DWORD mask) {
    m_options.rxEventMask = mask;
    DefaultInputProps().m_inputWord = mask;
}

void CFenwirthApp::SetAutoCrossfade(BOOL on) {
    // Reduced to TRUE or FALSE before the comparison; otherwise a 2 passed while 1 is held would
    // count as a change and cause a needless write.
    BOOL v = on ? TRUE : FALSE;
    if (v == m_options.autoCrossfade) return;
    m_options.autoCrossfade = v;
    Write(u"AutoCrossfade", v);
}

void CFenwirthApp::SetMeterBallistics(int rmsAtt, int rmsRel, int peakAtt, int peakRel) {
    m_options.rmsAtt = rmsAtt;
    m_options.rmsRel = rmsRel;
    m_options.peakAtt = peakAtt;
    m_options.peakRel = peakRel;
    Write(u"RMSAtt", rmsAtt);
    Write(u"RMSRel", rmsRel);
    Write(u"PeakAtt", peakAtt);
    Write(u"PeakRel", peakRel);
}

// A null pointer skips that value, so a caller can ask for just the ones it needs. The other
// getters of this kind work the same way.
void CFenwirthApp::GetMeterBallistics(int* rmsAtt, int* rmsRel, int* peakAtt, int* peakRel) const {
    if (rmsAtt) *rmsAtt = m_options.rmsAtt;
    if (rmsRel) *rmsRel = m_options.rmsRel;
    if (peakAtt) *peakAtt = m_options.peakAtt;
    if (peakRel) *peakRel = m_options.peakRel;
}

void CFenwirthApp::SetPeakHold(int time, int decayRate) {
    m_options.peakHoldTime = time;
    m_options.peakHoldDecayRate = decayRate;
    Write(u"PeakHoldTime", time);
    Write(u"PeakHoldDecayRate", decayRate);
}

void CFenwirthApp::GetPeakHold(int* time, int* decayRate) const {
    if (time) *time = m_options.peakHoldTime;
    if (decayRate) *decayRate = m_options.peakHoldDecayRate;
}

void CFenwirthApp::SetSegmentedMeters(BOOL trackView, BOOL console) {
    m_options.tvSegmentedMeters = trackView ? TRUE : FALSE;
    m_options.cvSegmentedMeters = console ? TRUE : FALSE;
    Write(u"TVSegmentedMeters", m_options.tvSegmentedMeters);
    Write(u"CVSegmentedMeters", m_options.cvSegmentedMeters);
}

void CFenwirthApp::GetSegmentedMeters(BOOL* trackView, BOOL* console) const {
    if (trackView) *trackView = m_options.tvSegmentedMeters;
    if (console) *console = m_options.cvSegmentedMeters;
}

void CFenwirthApp::SetVUMeterPeriod(int period) {
    if (period == m_options.vuMeterPeriod) return;
    m_options.vuMeterPeriod = period;
    Write(u"VUMeterPeriod", period);
}

// One table pairs each field with its stored name, so a single setter serves all the icon options.
// The names must match those LoadOptions reads, or a change would be lost at the next start.
void CFenwirthApp::SetIconOption(IconOption which, BOOL on) {
    struct Entry {
        BOOL AppOptionBlock::*member;
        const WCHAR* name;
    };
    // Indexed by the value of IconOption, so the rows must keep the enum's order: MixerLargeIcons
    // is 3 and takes the fourth row. A new option needs a row at the same position here.
    static const Entry entries[] = {
        {&AppOptionBlock::tvShowIcons, u"TVShowIcons"},
        {&AppOptionBlock::tvLargeIcons, u"TVLargeIcons"},
        {&AppOptionBlock::mixerShowIcons, u"MixerShowIcons"},
        {&AppOptionBlock::mixerLargeIcons, u"MixerLargeIcons"},
        {&AppOptionBlock::inspectorShowIcons, u"InspectorShowIcons"},
        {&AppOptionBlock::inspectorLargeIcons, u"InspectorLargeIcons"},
        {&AppOptionBlock::tvShowIconsInHeader, u"TVShowIconsInHeader"},
        {&AppOptionBlock::tvShowCustomIconsInHeader, u"TVShowCustomIconsInHeader"},
        {&AppOptionBlock::tvShowIconsInStrip, u"TVShowIconsInStrip"},
    };
    const Entry& e = entries[static_cast<int>(which)];
    BOOL v = on ? TRUE : FALSE;
    // The dot binds tighter than the pointer-to-member operator, so this reads e.member first and
    // then that field of m_options.
    if (m_options.*e.member == v) return;
    m_options.*e.member = v;
    Write(e.name, v);
}

void CFenwirthApp::SetMidiPanEnvelopeLeftOnTop(BOOL on) {
    m_options.midiPanEnvelopeLeftOnTop = on ? TRUE : FALSE;
    // Goes to the profile's "Envelopes" section, where LoadOptions looks for it, and not through
    // Write.
    WriteProfileInt(u"Envelopes", u"DisplayLeftOnTopForMIDIPanEnvelopes", m_options.midiPanEnvelopeLeftOnTop);
}

// Writes m_selectionFade as it stands, so the caller changes the fields first and then calls this
// once for all of them.
void CFenwirthApp::SaveSelectionFadeSettings() {
    Write(u"SelectionFadeInMs", m_selectionFade.fadeInMs);
    Write(u"SelectionFadeOutMs", m_selectionFade.fadeOutMs);
    Write(u"SelectionFadeInCurve", m_selectionFade.fadeInCurve);
    Write(u"SelectionFadeOutCurve", m_selectionFade.fadeOutCurve);
    Write(u"SelectionFadeAlterExistingCurves", m_selectionFade.alterExistingCurves);
    Write(u"SelectionFadeAlterExistingTimes", m_selectionFade.alterExistingTimes);
    Write(u"SelectionFadeShiftToShow", m_selectionFade.shiftToShow);
}

// Without the audio engine's parameter collection only the option itself can say so.
BOOL CFenwirthApp::IsNowTimeGapping() const { return m_options.setNowTimeWithGapping; }

// Builds the folder's path below the settings folder, creates it if need be and copies it out. The
// caller's buffer must hold MAX_PATH characters, and it is left untouched on every failure.
HRESULT CFenwirthApp::GetUserDataFolder(WCHAR* path) {
    if (!path) return E_POINTER;
    std::u16string folder = Utf8ToUtf16(talvo::SettingsFolder());
    if (folder.empty()) return E_UNEXPECTED;
    folder += u"/" TALVO_MAKER_KEY u"/" TALVO_PRODUCT_NAME;
    // Equality is refused too, to leave room for the terminator: with MAX_PATH at 260, 259
    // characters pass and 260 do not. The copy at the end therefore never cuts the path short.
    if (folder.size() >= MAX_PATH) return E_UNEXPECTED;
    if (FAILED(CreateFolderPath(folder.c_str(), 0xFFFFFFFFu))) {
        CString fmt, text;
        // The warning appears only if its text can be loaded; the failure is returned either way.
        if (fmt.LoadString(17636)) {
            text.Format(fmt, folder.c_str());
            WarningBox(text, 0);
        }
        return E_FAIL;
    }
    lstrcpynW(path, folder.c_str(), MAX_PATH);
    return S_OK;
}

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

}  // namespace

// IsExistingFolder lives with the ganged projects, which used it first (GangedProj.cpp).

BOOL NormalizeFolderPath(CString& path) {
    // Turns a folder or file name into its folder, in place. The caller's string is changed even
    // when the answer is FALSE: it then holds the cut-down path, which may be empty.
    path.Trim();
    // A relative name (a song named on the command line, say) means the current folder's: kept
    // relative, a bare file name kept no folder at all and the dialogs fell back to the program's.
    if (!path.IsEmpty()) {
        WCHAR full[MAX_PATH];
        // On success this returns the length without the terminator, but when the buffer is too
        // small it returns the size needed. Hence the upper test: for 0 or too long a result the
        // path stays as it was given.
        const DWORD n = ::GetFullPathNameW(path.GetString(), MAX_PATH, full, nullptr);
        if (n > 0 && n < MAX_PATH) path = full;
    }
    // The check gets a copy, which replaces path only on success, so nothing it does to a name it
    // rejects can reach the cut below.
    CString folder = path;
    if (IsExistingFolder(folder)) {
        path = folder;
        return TRUE;
    }
    // Keep the drive and the directory: what follows the last separator is a file name.
    int last = -1;
    // For C:\Songs\a.mid the last separator is at index 8, so the first 9 characters, C:\Songs\,
    // remain. A colon counts only at index 1, as the end of a drive letter.
    for (int i = 0; i < path.GetLength(); ++i)
        if (IsSeparator(path[i]) || (i == 1 && path[i] == u':')) last = i;
    path = last >= 0 ? path.Left(last + 1) : CString();
    return IsExistingFolder(path);
}

CString ProgramFolder16() {
    // Zeroed, so that a failed call leaves an empty string and not garbage. The module path names
    // a file, and NormalizeFolderPath cuts it to its folder; if that fails the current folder
    // stands in.
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    CString own = module;
    if (!NormalizeFolderPath(own)) own = u".";
    return own;
}

// Checks and, if allowed, replaces; it makes no attempt to create the folder. With fallBack the
// result is TRUE even for a missing folder, because path then holds the program's own, so a caller
// that must know the difference has to compare. Without it a missing folder gives FALSE and path
// is merely trimmed.
BOOL EnsureFolderExists(CString& path, BOOL fallBack) {
    path.Trim();
    CString folder = path;
    if (!folder.IsEmpty() && IsExistingFolder(folder)) {
        path = folder;
        return TRUE;
    }
    if (!fallBack) return FALSE;
    path = ProgramFolder16();
    return TRUE;
}

// Joins the parts and adds a separator or dot only where one is lacking: D:/Songs, take and mid
// give D:/Songs/take.mid, and so does .mid. A null name adds nothing, nor does a null or empty
// extension.
CString MakeUserPathFile(const CString& folder, LPCWSTR name, LPCWSTR extension) {
    CString result = folder;
    if (result.IsEmpty() || !IsSeparator(result[result.GetLength() - 1])) result += u'/';
    result += name ? name : u"";
    if (extension && extension[0]) {
        if (extension[0] != u'.') result += u'.';
        result += extension;
    }
    // The extra 1 is the terminator. A path that is too long comes back as an empty string, which
    // callers have to test for.
    if (result.GetLength() + 1 > MAX_PATH) return CString();
    return result;
}

// Gives each folder a default and then lets the stored value override it. The names are not set
// here, so they must be in m_userPaths beforehand.
void CFenwirthApp::InitUserPaths() {
    // One entry for each UserPathId, in its order: the index of the folder whose location serves
    // as default, or -1 for the program's own. A parent must have a lower index than its children,
    // since the loop loads it first; kVideoFileFolder, 7, for example, takes what was just loaded
    // for kWavFileFolder, 6.
    static const int parents[kUserPathCount] = {-1, kWrkFolder, kWrkFolder, kWrkFolder, kWrkFolder, kWrkFolder, -1,
                                                kWavFileFolder, kWrkFolder, kWrkFolder, kWrkFolder, kWrkFolder, -1, -1, -1};
    const CString own = ProgramFolder16();
    for (int i = 0; i < kUserPathCount; ++i) {
        UserPath& p = m_userPaths[i];
        p.folder = own;
        if (parents[i] >= 0) {
            p.folder = m_userPaths[parents[i]].folder;
            EnsureFolderExists(p.folder, TRUE);
        }
        LoadUserPath(i);
    }
}

// Expects p.folder to hold the default already, which is used when nothing or an empty string is
// stored. A stored folder that no longer exists is replaced by the program's folder, not by that
// default, and the replacement is not written back.
void CFenwirthApp::LoadUserPath(int id) {
    UserPath& p = m_userPaths[id];
    CAppRegKey key(u"UserPaths", FALSE);
    CString stored;
    key.ReadString(p.name, p.folder, &stored);
    if (!stored.IsEmpty()) p.folder = stored;
    EnsureFolderExists(p.folder, TRUE);
    p.current = p.folder;
}

void CFenwirthApp::SaveUserPath(int id) {
    CAppRegKey key(u"UserPaths", TRUE);
    // Only the folder is stored. The current one, moved by SetUserPathCurrent, lasts for this run
    // and starts from the folder again next time.
    key.WriteString(m_userPaths[id].name, m_userPaths[id].folder);
}

void CFenwirthApp::SetUserPathCurrent(int id, const CString& path) {
    CString folder = path;
    // The result can be ignored, as the next call checks the folder again and falls back to the
    // program's. The path may name a file: its directory is then what is kept.
    NormalizeFolderPath(folder);
    EnsureFolderExists(folder, TRUE);
    m_userPaths[id].current = folder;
}

// Unlike SetUserPathCurrent this moves the folder itself and pulls the current one along. Without
// save the stored entry stays as it is, so the change ends with the run.
void CFenwirthApp::SetUserPathFolder(int id, const CString& path, BOOL save) {
    CString folder = path;
    NormalizeFolderPath(folder);
    EnsureFolderExists(folder, TRUE);
    m_userPaths[id].folder = folder;
    m_userPaths[id].current = folder;
    if (save) SaveUserPath(id);
    // The pattern groups are listed again from the new folder when next asked for.
    if (id == kPatternFolder) PatternLibrary().Reset();
}

CString CFenwirthApp::MakeUserPathFile(int id, LPCWSTR name, LPCWSTR extension) const {
    // Builds on the current folder, so it follows the last SetUserPathCurrent. The leading :: is
    // needed because the member of the same name hides the free function.
    return ::MakeUserPathFile(m_userPaths[id].current, name, extension);
}

void CFenwirthApp::SetAskSysxAutoSend(BOOL on) {
    m_options.askSysxAutoSend = on ? TRUE : FALSE;
    Write(u"AskSysxAutoSend", m_options.askSysxAutoSend);
}

void CFenwirthApp::SetAutoSave(int minutes, int changes) {
    m_options.autoSaveMinutes = minutes;
    m_options.autoSaveChanges = changes;
    Write(u"AutoSaveMinutes", minutes);
    Write(u"AutoSaveChanges", changes);
}

// The caller supplies both the field and its stored name, and nothing here checks that they belong
// together. The name must be the one the loaders read for that field from the null section; the
// strip heights, kept elsewhere, do not qualify.
void CFenwirthApp::SetRootOption(int AppOptionBlock::*member, const WCHAR* name, int value) {
    m_options.*member = value;
    Write(name, value);
}
