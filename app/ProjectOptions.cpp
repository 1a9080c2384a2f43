/*
 * Puts a project's clock, metronome, MIDI output, sync, surround, channel and folder settings on
 * one property sheet and writes them back after OK; a separate dialog does the same for the
 * program's audio meters. The page classes here hold copies of the values, so ShowProjectOptions
 * can load them, run the sheet and drop everything on Cancel. After OK the clock is applied first,
 * then the output settings, the channel table, the metronome, the surround setup and the folder.
 * That order matters, because applying the metronome may change the play state that the clock step
 * has just set. ApplyProjectClock and ApplyMetronomeSettings work on the project alone and need no
 * page.
 */
#include "app/ProjectOptions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/AppText.h"
#include "app/ChannelTablePropPage.h"
#include "app/EditGuards.h"
#include "app/GlobalOptions.h"
#include "app/ProgramAudioClick.h"
#include "app/ProgramSeqEngine.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectFoldersPropPage.h"
#include "app/SurroundPropPage.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "app/TransportCommands.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/MessageBoxes.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropLevel.h"
#include "foundation/props/PropTime.h"
#include "model/MarkerMap.h"
#include "model/Metronome.h"
#include "model/Seq.h"
#include "model/SeqSettingsRecords.h"
#include "model/TempoMap.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"
#include "seqengine/MidiDevices.h"
#include "ui/framework/GenDialog.h"
#include "ui/framework/dialogs/GenPropertyPage.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

namespace {

// The clock page stores a place in this table instead of the ticks, so the property's range of 0
// to 14 and the bounds in TimebaseToIndex and IndexToTimebase must change along with its length.
const LONG kTimebases[15] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 360, 384, 480, 600, 720, 960};
// Shared by every project while the program runs. It may name a page that the next sheet lacks, so
// ShowProjectOptions checks it against the page count before using it.
int g_lastProjectPage = 0;

// The page is itself the provider handed to its offset property, which can ask it for the
// project's time host when it needs to convert frames.
class CClockPropPage : public CGenPropertyPage, private ITimePropertyHostProvider {
public:
    // m_project is declared before offset and so is set by the time offset is constructed with
    // this page as its provider.
    explicit CClockPropPage(CSeq* project)
        : CGenPropertyPage(207), m_project(project), offset(this, 0, 0, 2147483647, TRUE) {
        AddProperty(1080, &clock);
        AddProperty(1084, &timebase);
        AddProperty(1099, &format);
        AddProperty(1105, &offset);
    }
    // The timebase default of 3 is the entry for 120, the same one TimebaseToIndex falls back to.
    CPropInt clock{0, 0, 3}, timebase{3, 0, 14}, format{3, 0, 5};
    CSeq* m_project;
    CPropFrames offset;

private:
    ITimePropertyHost* GetTimePropertyHost() override { return m_project ? m_project->GetTimePropertyHost() : nullptr; }
};

// The value in 1139 matters while the switch in 1138 is on, so the page keeps that field enabled
// or disabled to match.
class CMidiOutPropPage : public CGenPropertyPage {
public:
    CMidiOutPropPage() : CGenPropertyPage(215) {
        AddProperty(1138, &switchOn);
        AddProperty(1139, &switchValue);
        AddProperty(1140, &second);
        AddProperty(1141, &first);
    }
    BOOL OnInitDialog() override {
        CGenPropertyPage::OnInitDialog();
        Update();
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
        if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == 1138 || LOWORD(wParam) == 1135)) Update();
        return result;
    }
    CPropBool switchOn, second, first;
    CPropInt switchValue{0, 0, 127};

private:
    // The exchange has to come first: it brings the check box's present state into switchOn, which
    // would otherwise still hold the value from before the click.
    void Update() {
        UpdateData(TRUE);
        if (HWND w = ::GetDlgItem(m_hWnd, 1139)) ::EnableWindow(w, switchOn.GetValue());
    }
};


// The metronome: when it sounds, the count-in, and the MIDI note or the audio click it sounds as.
class CMetroPropPage : public CGenPropertyPage {
public:
    CMetroPropPage() : CGenPropertyPage(140) {
        AddProperty(1067, &playback);
        AddProperty(1068, &recording);
        AddProperty(1070, &countIn);
        AddProperty(1747, &countInUnit);
        AddProperty(1073, &port);
        AddProperty(1074, &channel);
        AddProperty(1075, &duration);
        AddProperty(1076, &firstNote);
        AddProperty(1077, &firstVelocity);
        AddProperty(1078, &otherNote);
        AddProperty(1079, &otherVelocity);
        AddProperty(2247, &kind);
        AddProperty(2250, &firstLevel);
        AddProperty(2251, &otherLevel);
    }

    // Expects m_outputs and m_sounds to be filled already, which LoadMetronomePage does before the
    // sheet is shown. Lists filled later would not reach the combos.
    BOOL OnInitDialog() override {
        CGenPropertyPage::OnInitDialog();
        HWND output = ::GetDlgItem(m_hWnd, 2245);
        m_selectedOutput = 0;
        // A combo row is later used as an index into m_outputs, and likewise into m_sounds below,
        // so these combos must keep the order in which the strings are added. A bus id that is not
        // listed leaves row 0 chosen.
        for (size_t i = 0; i < m_outputs.size(); ++i) {
            ::SendMessageW(output, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_outputs[i].second.GetString()));
            if (m_outputs[i].first == selectedOutputId) m_selectedOutput = LONG(i);
        }
        // With no graph to ask the click plays into the main output bus.
        if (m_outputs.empty()) {
            // This row has no entry behind it: GetSelectedOutputId still returns -1, and storing
            // the page then leaves the project's bus id as it was.
            const CString main = LoadAppText(18186);
            ::SendMessageW(output, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(main.GetString()));
        }
        ::SendMessageW(output, CB_SETCURSEL, WPARAM(m_selectedOutput), 0);
        // Pass 0 handles the first beat and pass 1 the other beats, each with its own combo, path
        // and flag.
        for (int beat = 0; beat < 2; ++beat) {
            HWND box = ::GetDlgItem(m_hWnd, beat == 0 ? 2252 : 2253);
            const CString& path = beat == 0 ? firstSound : otherSound;
            CString current = beat == 0 ? CString(u"Ping Hi.wav") : CString(u"Ping Low.wav");
            // A stored path counts only if the file still exists; otherwise the standard sound's
            // name is what gets looked up in the list.
            if (!path.IsEmpty() && ::GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) {
                const int slash = path.ReverseFind(u'\\');
                // A path without a backslash gives -1 here, so Mid starts at 0 and keeps the whole
                // name.
                current = path.Mid(slash + 1);
            }
            int selected = 0;
            for (size_t i = 0; i < m_sounds.size(); ++i) {
                CString title = m_sounds[i];
                const int dot = title.ReverseFind(u'.');
                // Only the text shown loses its extension. A name that starts with its only dot
                // stays whole, since cutting it would leave an empty row.
                if (dot > 0) title = title.Left(dot);
                ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title.GetString()));
                // Compares full file names, extension included and case ignored. With no match,
                // row 0 stays selected.
                if (m_sounds[i].CompareNoCase(current) == 0) selected = int(i);
            }
            if (!m_sounds.empty()) ::SendMessageW(box, CB_SETCURSEL, WPARAM(selected), 0);
            // With nothing to pick, both beats fall back to notes. The flags must be set before
            // UpdateControls, which enables the note fields by them.
            if (m_sounds.empty()) (beat == 0 ? firstNoSound : otherNoSound) = TRUE;
        }
        UpdateControls();
        return TRUE;
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (code == BN_CLICKED && (id == 2247 || id == 1072)) UpdateControls();
        if (code == CBN_SELCHANGE && (id == 2252 || id == 2253)) {
            (id == 2252 ? firstNoSound : otherNoSound) = ::SendDlgItemMessageW(m_hWnd, id, CB_GETCURSEL, 0, 0) == CB_ERR;
            UpdateControls();
        }
        return result;
    }

    // The sheet's OK, while the combos are still there.
    BOOL OnApply() override {
        // Without a window there are no combos to read, so a page that has none keeps the bus and
        // sounds it was loaded with.
        if (m_hWnd) {
            const LRESULT at = ::SendDlgItemMessageW(m_hWnd, 2245, CB_GETCURSEL, 0, 0);
            if (at != CB_ERR) m_selectedOutput = LONG(at);
        }
        TakeSounds();
        return CGenPropertyPage::OnApply();
    }

    // The buses the click may play into: the output buses from the second on, the first, then
    // the project buses; once per page. A click that had no bus yet gets the main output.
    void FillOutputList(CTopologyManager& topology) {
        // A filled list is kept, so a second call neither repeats rows nor asks the topology
        // again.
        if (!m_outputs.empty()) return;
        auto add = [&](LONG kind, LONG at) {
            IAudioBus* bus = nullptr;
            if (FAILED(topology.GetBusAt(at, kind, &bus)) || !bus) return;
            CString name;
            topology.GetBusName(bus->GetBusId(), &name);
            m_outputs.emplace_back(bus->GetBusId(), name);
        };
        LONG outputs = 0, project = 0;
        if (FAILED(topology.GetBusCount(&outputs, kOutputBusKind))) outputs = 0;
        if (FAILED(topology.GetBusCount(&project, kProjectBusKind))) project = 0;
        // With three output buses and two project buses the rows are outputs 1, 2, 0 and then
        // project buses 0, 1. A bus that cannot be fetched is left out, so a row number is not a
        // bus number.
        for (LONG i = 1; i < outputs; ++i) add(kOutputBusKind, i);
        if (outputs > 0) add(kOutputBusKind, 0);
        for (LONG i = 0; i < project; ++i) add(kProjectBusKind, i);
        if (selectedOutputId == -1) selectedOutputId = MainOutputBusOf(topology);
    }

    // The bus at the chosen place; -1 with none.
    LONG GetSelectedOutputId() const {
        return m_selectedOutput >= 0 && size_t(m_selectedOutput) < m_outputs.size() ? m_outputs[size_t(m_selectedOutput)].first
                                                                                  : -1;
    }

    // The sounds the user picked, joined to the sound folder; a combo without a pick keeps the path.
    void TakeSounds() {
        if (!m_hWnd) return;
        for (int beat = 0; beat < 2; ++beat) {
            const LRESULT at = ::SendDlgItemMessageW(m_hWnd, beat == 0 ? 2252 : 2253, CB_GETCURSEL, 0, 0);
            if (at == CB_ERR || size_t(at) >= m_sounds.size()) continue;
            (beat == 0 ? firstSound : otherSound) = m_folder + u"\\" + m_sounds[size_t(at)];
        }
    }

    // The click sounds of the folder, as the file system lists them.
    void FillSoundList(const CString& folder) {
        // Kept because the list holds bare file names; TakeSounds needs the same folder to make
        // full paths again.
        m_folder = folder;
        WIN32_FIND_DATAW found{};
        const CString pattern = folder + u"\\" + LoadAppText(17708);
        HANDLE find = ::FindFirstFileW(pattern.GetString(), &found);
        // An empty list is an accepted outcome: OnInitDialog then turns both beats into notes.
        if (find == INVALID_HANDLE_VALUE) return;
        do {
            // Folders whose names match the pattern are passed over. Names are appended without
            // clearing the list, so filling a page twice would show each sound twice.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) m_sounds.emplace_back(found.cFileName);
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
    }

    CPropBool playback, recording;
    // kind is 0 for the audio click and 1 for the MIDI note, the order that loading and storing
    // both rely on.
    CPropInt countIn{0, 0, 99}, countInUnit{0, 0, 1}, kind{1, 0, 1};
    // Port and channel count from 1 on the page and from 0 in the metronome; loading adds 1 and
    // storing takes it off again.
    CPropInt port{1, 1, 2147483647}, channel{1, 1, 16}, duration{0, 0, 100};
    CPropInt firstNote{0, 0, 127}, firstVelocity{1, 1, 127}, otherNote{0, 0, 127}, otherVelocity{1, 1, 127};
    CPropDBFine firstLevel{0.0, -75.0, 6.0}, otherLevel{0.0, -75.0, 6.0};
    // The levels as loaded, and the dB the fields showed for them (in tenths).
    float firstLevelAtLoad = 0, otherLevelAtLoad = 0;
    double firstDbAtLoad = 0, otherDbAtLoad = 0;
    // TRUE means the beat has no sound and is played as a note, using its note and velocity
    // fields.
    BOOL firstNoSound = FALSE, otherNoSound = FALSE;
    CString firstSound, otherSound;
    // The bus id as loaded, used to find the row to select. The user's choice is kept in
    // m_selectedOutput as a row, so read the result through GetSelectedOutputId and not from here.
    LONG selectedOutputId = -1;

private:
    static constexpr LONG kProjectBusKind = 0, kOutputBusKind = 2;

    // Reads the button itself, so it is right even before any data exchange. The first pass sets
    // both groups by kind, the second corrects single beats of the audio click. With audio on and
    // only firstNoSound set, 2250 goes off, 1076, 1077 and 1075 come back on, and 2251 stays on.
    void UpdateControls() {
        const bool audio = ::SendDlgItemMessageW(m_hWnd, 2247, BM_GETCHECK, 0, 0) == BST_CHECKED;
        auto enable = [&](int value, int label, bool on) {
            ::EnableWindow(::GetDlgItem(m_hWnd, value), on);
            ::EnableWindow(::GetDlgItem(m_hWnd, label), on);
        };
        const int midi[7][2] = {{1073, 2316}, {1074, 2317}, {1075, 2318}, {1076, 2319},
                                {1077, 2320}, {1078, 2321}, {1079, 2322}};
        const int sound[5][2] = {{2245, 2313}, {2252, 2311}, {2253, 2312}, {2250, 2314}, {2251, 2315}};
        for (const auto& m : midi) enable(m[0], m[1], !audio);
        for (const auto& a : sound) enable(a[0], a[1], audio);
        if (!audio) return;
        // A beat without a sound plays a note instead.
        enable(2250, 2314, !firstNoSound);
        enable(1076, 2319, firstNoSound);
        enable(1077, 2320, firstNoSound);
        enable(2251, 2315, !otherNoSound);
        enable(1078, 2321, otherNoSound);
        enable(1079, 2322, otherNoSound);
        // Both beats share one duration, so a single beat played as a note is enough to need it.
        enable(1075, 2318, firstNoSound || otherNoSound);
    }

    CString m_folder;
    std::vector<CString> m_sounds;
    std::vector<std::pair<LONG, CString>> m_outputs;
    LONG m_selectedOutput = 0;
};

// The place in this table is the format value itself, 0 to 5, matching the range of the clock
// page's format property.
const UINT kSmpteFormatNames[6] = {18180, 18181, 18182, 18183, 18184, 18185};

// What the sequencer sends so that other devices follow it: clock with start and song position,
// and time code, each to its own outputs.
class CSyncPropPage : public CGenPropertyPage {
public:
    CSyncPropPage() : CGenPropertyPage(762) {
        AddProperty(1133, &sendClock);
        AddProperty(1134, &alwaysStart);
        AddProperty(1135, &sendSongPosition);
        AddProperty(1136, &songPositionDelay);
        AddProperty(1137, &sendTimeCode);
    }

    BOOL OnInitDialog() override {
        CGenPropertyPage::OnInitDialog();
        HWND formats = ::GetDlgItem(m_hWnd, 2199);
        // Rows are added in table order, so the row selected below and the row read back in
        // DoDataExchange are both format values.
        for (UINT name : kSmpteFormatNames) {
            const CString text = LoadAppText(name);
            ::SendMessageW(formats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        }
        ::SendMessageW(formats, CB_SETCURSEL, WPARAM(format), 0);
        FillMidiOutPortChecks(::GetDlgItem(m_hWnd, 2197), clockPorts);
        FillMidiOutPortChecks(::GetDlgItem(m_hWnd, 2198), timeCodePorts);
        Enable();
        return TRUE;
    }

    // The format combo and the two port lists are not bound properties, so they are carried here
    // by hand. Only the saving direction is handled; OnInitDialog fills them from the fields, and
    // an exchange towards the window must not overwrite those fields.
    void DoDataExchange(CDataExchange* pDX) override {
        CGenPropertyPage::DoDataExchange(pDX);
        if (!pDX->m_bSaveAndValidate || !m_hWnd) return;
        const LRESULT at = ::SendDlgItemMessageW(m_hWnd, 2199, CB_GETCURSEL, 0, 0);
        // No selection keeps the earlier format instead of storing the error value.
        if (at != CB_ERR) format = LONG(at);
        clockPorts = ReadMidiOutPortChecks(::GetDlgItem(m_hWnd, 2197));
        timeCodePorts = ReadMidiOutPortChecks(::GetDlgItem(m_hWnd, 2198));
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
        const UINT id = LOWORD(wParam);
        if (HIWORD(wParam) == BN_CLICKED && (id == 1133 || id == 1135 || id == 1137)) {
            Enable();
            auto checked = [&](int box) { return ::SendDlgItemMessageW(m_hWnd, box, BM_GETCHECK, 0, 0) == BST_CHECKED; };
            // Only switching an output on asks for a default port. Switching it off leaves the
            // checked ports alone, so they are still there when it is switched on again.
            if (id == 1133 && checked(1133)) CheckFirstMidiOutPortIfNone(::GetDlgItem(m_hWnd, 2197));
            if (id == 1137 && checked(1137)) CheckFirstMidiOutPortIfNone(::GetDlgItem(m_hWnd, 2198));
        }
        return result;
    }

    CPropBool sendClock, alwaysStart, sendSongPosition, sendTimeCode;
    CPropInt songPositionDelay{0, 0, 2147483647};
    // A negative value means no format chosen here, and ShowProjectOptions then goes by the clock
    // page.
    LONG format = -1;
    std::vector<int> clockPorts, timeCodePorts;

private:
    // The delay depends on two boxes: with 1135 checked but 1133 off, 1136 and 2200 are still
    // disabled. The check marks themselves are not changed, so the earlier choice returns with the
    // clock.
    void Enable() {
        auto checked = [&](int box) { return ::SendDlgItemMessageW(m_hWnd, box, BM_GETCHECK, 0, 0) == BST_CHECKED; };
        const bool clock = checked(1133), position = checked(1135), timeCode = checked(1137);
        for (int id : {1134, 1135}) ::EnableWindow(::GetDlgItem(m_hWnd, id), clock);
        for (int id : {1136, 2200}) ::EnableWindow(::GetDlgItem(m_hWnd, id), clock && position);
        for (int id : {2199, 2202}) ::EnableWindow(::GetDlgItem(m_hWnd, id), timeCode);
    }
};

class CAudioMeterOptsDlg : public CGenDialog {
public:
    CAudioMeterOptsDlg() : CGenDialog(2396) {
        BindProperty(2289, &rmsAtt);
        BindProperty(2290, &rmsRel);
        BindProperty(2291, &peakAtt);
        BindProperty(2292, &peakRel);
        BindProperty(2293, &decay);
        BindProperty(2294, &hold);
        BindProperty(2295, &period);
        BindProperty(2324, &trackView);
        BindProperty(2325, &console);
    }
    // These starting values are replaced from the program's settings before the dialog opens; the
    // limits are what bound the user's input.
    CPropInt rmsAtt{0, 0, 1000}, rmsRel{0, 0, 2500}, peakAtt{0, 0, 1000}, peakRel{0, 0, 2500};
    CPropInt decay{40, 1, 150}, hold{750, 0, 5000}, period{50, 25, 250};
    CPropBool trackView, console;
};

}  // namespace

// A timebase outside the table yields 3, so 100 shows as 120. This makes the result unfit for
// telling whether the ticks are really one of the listed values.
int TimebaseToIndex(LONG ticks) {
    for (int i = 0; i < 15; ++i)
        if (kTimebases[i] == ticks) return i;
    return 3;
}

LONG IndexToTimebase(int index) { return index >= 0 && index < 15 ? kTimebases[index] : 120; }

// Returns 1 when the change was made and 0 when the user cancelled or there is no tempo map. The
// caller must already have set the new format and pass the rate from before it, since the new rate
// is read from the tempo map here.
int ApplySmpteOffsetChange(CFenwirthDoc* doc, LONG newOffset, LONG oldOffset, double oldRate) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    if (!tempo) return 0;
    CMarkerMap* markers = project->GetMarkerMap();
    const double rate = tempo->GetSmpteFrameRate();
    // With an unchanged offset the call comes from a format change, so the markers are re-based
    // without a question.
    BOOL rebase = newOffset == oldOffset;
    if (newOffset != oldOffset) {
        // Looks for the first marker locked to SMPTE time and asks once on behalf of all of them.
        // If there is none, no question appears and rebase stays FALSE.
        for (LONG i = 0; markers && i < markers->GetCount(); ++i) {
            const MarkerEntry& marker = markers->GetMarker(i);
            if (marker.timeKind != MARKER_SMPTE) continue;
            // Marker ticks carry 16 fraction bits, and adding half a tick rounds to the nearest:
            // 98304, which is 1.5 ticks, becomes 131072 and then 2.
            const LONG ticks = LONG((markers->GetMarkerTicks(marker) + 32768) >> 16);
            const LONG frame = tempo->TicksToSmpteFrames(ticks, 1);
            // A start later than this marker's frame offers only OK or Cancel, so going on means
            // re-basing. Otherwise No is possible too and leaves rebase FALSE.
            const int answer = newOffset > frame ? OkCancelBoxById(17030, MB_ICONEXCLAMATION)
                                                 : YesNoCancelBoxById(16434, MB_ICONEXCLAMATION);
            // Leaves before the offset is set, so nothing has changed here on Cancel; the format
            // is the caller's to restore.
            if (answer == IDCANCEL) return 0;
            rebase = answer == IDNO ? FALSE : TRUE;
            break;
        }
        tempo->SetSmpteOffset(newOffset);
    }
    // A different frame rate re-bases the markers even after a No, because their frame numbers
    // were counted at the old rate.
    if (markers && (rebase || rate != oldRate)) markers->RebaseSmpteMarkers(oldRate, rate, oldOffset, newOffset);
    // Sorting comes after the re-base and before the views are told, so that they redraw from a
    // list already in order.
    if (markers) markers->Sort();
    doc->NotifyViews(nullptr, 1, -1);
    return 1;
}

void ApplyProjectClock(CFenwirthDoc* doc, const ProjectClock& edited) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    if (!tempo) return;
    const LONG syncAtOpen = project->GetPlayState();
    const LONG formatAtOpen = tempo->GetSmpteFormat();
    const LONG offsetAtOpen = tempo->GetSmpteOffset();
    const LONG timebaseAtOpen = project->GetTimebase();
    const int timebaseIndexAtOpen = TimebaseToIndex(timebaseAtOpen);
    const double oldRate = tempo->GetSmpteFrameRate();
    LONG hours = 0, minutes = 0, seconds = 0, frames = 0;
    // The start is split into hours, minutes, seconds and frames while the old format still holds,
    // then joined again under the new one. At 30 frames a second one hour is 108000 frames and at
    // 25 it is 90000; keeping the bare count would move the start.
    tempo->FramesToSmpte(edited.offsetFrames, &hours, &minutes, &seconds, &frames);
    if (edited.sync != syncAtOpen) project->SetPlayState(edited.sync);
    const bool formatChanged = edited.format != formatAtOpen;
    if (formatChanged) {
        tempo->SetSmpteFormat(edited.format);
        doc->NotifyViews(nullptr, 1, -1);
    }
    const LONG newOffset = tempo->SmpteToFrames(hours, minutes, seconds, frames, FALSE);
    // The format and the start are one change: a cancelled question takes the format back, so
    // the frame-locked markers never fall under a rate they were not re-based to.
    if ((newOffset != offsetAtOpen || formatChanged) && !ApplySmpteOffsetChange(doc, newOffset, offsetAtOpen, oldRate) &&
        formatChanged) {
        tempo->SetSmpteFormat(formatAtOpen);
        doc->NotifyViews(nullptr, 1, -1);
    }
    // Compares places, not ticks. A project whose timebase is not in the table opened as 3, and
    // leaving the field alone keeps its own timebase instead of turning it into 120.
    if (edited.timebaseIndex != timebaseIndexAtOpen) {
        const LONG newTimebase = IndexToTimebase(edited.timebaseIndex);
        project->SetTimebase(newTimebase);
        // The hint carries both timebases, the new one in the high word and the old one in the
        // low. Going from 120 to 480 gives 480 * 65536 + 120 = 31457400.
        doc->NotifyViews(nullptr, 16, LONG((DWORD(newTimebase) << 16) | (DWORD(timebaseAtOpen) & 0xFFFF)));
    }
}

namespace {

// Gives null when any link from the program to its engine is absent; callers must check, and the
// settings are still stored without it.
CProgramAudioClick* ProgramAudioClick() {
    CFenwirthApp* app = GetFenwirthApp();
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    CProgramSeqEngine* engine = transport ? transport->Engine() : nullptr;
    return engine ? engine->AudioClick() : nullptr;
}

// The click levels are fader positions where 101 is unity: the page shows them as the gain of
// position / 101, so the unity position reads 0.0 dB and comes back as it went.
constexpr double kUnityClickLevel = 101.0;

void LoadMetronomePage(CSeq* project, CMetroPropPage* page) {
    const CMetronome& m = *project->GetMetronome();
    page->playback.SetValue(m.m_clickPlayback);
    page->recording.SetValue(m.m_clickRecording);
    page->countIn.SetValue(m.m_countInLength);
    page->countInUnit.SetValue(m.m_countInUnit);
    page->kind.SetValue(m.m_midiNote ? 1 : 0);
    const LONG outputs = GetMidiOutDevCount();
    // The limits are set before the value, and with no devices the range is 1 to 1 instead of an
    // empty one.
    page->port.SetLimits(1, std::max<LONG>(outputs, 1));
    // A port beyond the present devices wraps round: stored port 5 with three outputs gives 5 % 3
    // + 1 = 3. A negative port shows as 1.
    page->port.SetValue(outputs > 0 ? std::max<LONG>(m.m_port, 0) % outputs + 1 : 1);
    page->channel.SetValue(std::clamp<LONG>(m.m_channel, 0, 15) + 1);
    page->duration.SetValue(std::clamp<LONG>(m.m_noteLength, 0, 100));
    page->firstNote.SetValue(m.m_accentNote);
    page->firstVelocity.SetValue(m.m_accentVelocity);
    page->otherNote.SetValue(m.m_normalNote);
    page->otherVelocity.SetValue(m.m_normalVelocity);
    page->firstSound = m.m_click.firstBeatFile;
    page->otherSound = m.m_click.otherBeatFile;
    page->firstLevel.SetGain(m.m_click.firstBeatLevel / kUnityClickLevel);
    page->otherLevel.SetGain(m.m_click.otherBeatLevel / kUnityClickLevel);
    page->firstLevelAtLoad = m.m_click.firstBeatLevel;
    page->otherLevelAtLoad = m.m_click.otherBeatLevel;
    // Read back from the property after SetGain, so that the comparison on storing is made against
    // the property's own value.
    page->firstDbAtLoad = page->firstLevel.GetValue();
    page->otherDbAtLoad = page->otherLevel.GetValue();
    page->firstNoSound = m.m_click.settingA;
    page->otherNoSound = m.m_click.settingB;
    page->FillSoundList(CMetronome::GetClickSampleFolder());
    // Must be set before FillOutputList, which replaces -1 with the main output bus.
    page->selectedOutputId = m.m_click.engineObject2;
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    if (CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr) page->FillOutputList(graph->Manager());
}

// The page back into the project's metronome, with the transport stopped; the audio click
// lets go of its sounds first so that it takes the new ones when it sounds next.
void StoreMetronomePage(CSeq* project, CMetroPropPage* page) {
    CTransportStopForEdit stop(project);
    CMetronome& m = *project->GetMetronome();
    m.m_clickPlayback = page->playback.GetValue();
    m.m_clickRecording = page->recording.GetValue();
    m.m_reserved = TRUE;
    m.m_countInLength = page->countIn.GetValue();
    m.m_countInUnit = page->countInUnit.GetValue();
    m.m_speaker = FALSE;
    m.m_midiNote = page->kind.GetValue() == 1;
    m.m_port = page->port.GetValue() - 1;
    m.m_channel = page->channel.GetValue() - 1;
    m.m_noteLength = page->duration.GetValue();
    m.m_accentNote = page->firstNote.GetValue();
    m.m_normalNote = page->otherNote.GetValue();
    m.m_accentVelocity = page->firstVelocity.GetValue();
    m.m_normalVelocity = page->otherVelocity.GetValue();
    m.m_click.firstBeatFile = page->firstSound;
    m.m_click.otherBeatFile = page->otherSound;
    // With no listed bus the stored id stays, so opening the options without a graph does not lose
    // the choice.
    if (page->GetSelectedOutputId() != -1) m.m_click.engineObject2 = page->GetSelectedOutputId();
    // A field left as it showed keeps its level exactly: what it shows is rounded to tenths.
    auto level = [](const CPropDBFine& shown, double dbAtLoad, float atLoad) {
        const double db = shown.GetValue();
        // The first test catches a value never exchanged, the second one read back from its
        // rounded text. Level 50 is about -6.107 dB and shows as -6.1; converting that back would
        // give about 50.04, so the loaded level is returned instead.
        if (db == dbAtLoad || std::fabs(db - std::round(dbAtLoad * 10.0) / 10.0) < 1e-9) return atLoad;
        return float(shown.GetGainOfValue() * kUnityClickLevel);
    };
    m.m_click.firstBeatLevel = level(page->firstLevel, page->firstDbAtLoad, page->firstLevelAtLoad);
    m.m_click.otherBeatLevel = level(page->otherLevel, page->otherDbAtLoad, page->otherLevelAtLoad);
    // The audio click needs both its kind and an occasion to sound: playback, recording or a
    // count-in above 0.
    const bool audio = page->kind.GetValue() == 0 &&
                       (m.m_clickPlayback || m.m_clickRecording || m.m_countInLength > 0);
    m.m_audioClick = audio;
    // The settings are applied on this path too, because an audio click attached earlier has to be
    // detached.
    if (!audio) {
        ApplyMetronomeSettings(project);
        return;
    }
    m.m_click.settingA = page->firstNoSound;
    m.m_click.settingB = page->otherNoSound;
    m.m_click.firstBeatKey = m.m_accentNote;
    m.m_click.otherBeatKey = m.m_normalNote;
    // This is the plain note length, which holds when both beats have sounds. One beat played as a
    // note replaces it for both, so a length of 10 becomes 400.
    m.m_click.baseKey = m.m_noteLength;
    // A beat played as a note sounds at its velocity for 40 times the note length.
    if (page->firstNoSound) {
        // Takes the place of the fader level stored above: for a note this field carries the
        // velocity, so 127 is stored as 127.0.
        m.m_click.firstBeatLevel = float(m.m_accentVelocity);
        m.m_click.baseKey = 40 * m.m_noteLength;
    }
    if (page->otherNoSound) {
        m.m_click.otherBeatLevel = float(m.m_normalVelocity);
        m.m_click.baseKey = 40 * m.m_noteLength;
    }
    ApplyMetronomeSettings(project);
}

}  // namespace

void ApplyMetronomeSettings(CSeq* project) {
    if (!project) return;
    CMetronome& m = *project->GetMetronome();
    CTransportStopForEdit stop(project);
    CProgramAudioClick* click = ProgramAudioClick();
    // The click lets go of its sounds, so that it takes the current ones when attached; what it
    // hands back on the way out is older than the settings, which stay as they are.
    const AudioClickSettings settings = m.m_click;
    // Detaching comes before the test below, so switching the audio click off, or leaving it no
    // occasion to sound, ends with it detached.
    if (click) click->DetachClick(project);
    m.m_click = settings;
    if (!m.m_audioClick || !(m.m_clickPlayback || m.m_clickRecording || m.m_countInLength > 0)) return;
    if (click) click->AttachClick(project);
    // The audio click sounds on the audio clock.
    if (project->GetPlayState() == 0) project->SetPlayState(3);
}

// Nothing is written to the project until the sheet returns OK. A negative startPage opens the
// page used last.
void ShowProjectOptions(CFenwirthDoc* doc, int startPage) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    if (!tempo) return;
    const LONG syncAtOpen = project->GetPlayState();
    const LONG formatAtOpen = tempo->GetSmpteFormat();
    const LONG offsetAtOpen = tempo->GetSmpteOffset();
    const LONG timebaseAtOpen = project->GetTimebase();

    // The sheet is given pointers to the pages, so they are locals of this function and must live
    // until DoModal has returned and their values are read.
    CClockPropPage clock(project);
    clock.clock.SetValue(syncAtOpen);
    clock.timebase.SetValue(TimebaseToIndex(timebaseAtOpen));
    clock.format.SetValue(formatAtOpen);
    clock.offset.SetValue(offsetAtOpen);

    // A working copy: fields that no page shows keep their values when the whole record is copied
    // back after OK.
    CSeqOutputProps output(project->m_outputProps);
    CMidiOutPropPage midiOut;
    midiOut.switchOn.SetValue(output.m_outFlag5);
    // Keeps the low seven bits to fit the field's range, so 200 would show as 72.
    midiOut.switchValue.SetValue(LONG(output.m_outWord2 & 0x7F));
    midiOut.second.SetValue(output.m_outFlag1);
    midiOut.first.SetValue(output.m_fastCpu);

    CSyncPropPage sync;
    sync.sendClock.SetValue(output.m_outFlag2);
    sync.alwaysStart.SetValue(output.m_outFlag3);
    sync.sendSongPosition.SetValue(output.m_outFlag4);
    // Capped before the cast, since a larger DWORD would turn into a negative LONG.
    sync.songPositionDelay.SetValue(LONG(std::min<DWORD>(output.m_outWord1, 0x7FFFFFFF)));
    sync.sendTimeCode.SetValue(output.m_outFlag6);
    // The count is held to the 64 entries of the list, so a bad count cannot read past it; a
    // negative one gives an empty list.
    sync.clockPorts.assign(output.m_portList1, output.m_portList1 + std::clamp<LONG>(output.m_portList1Count, 0, 64));
    sync.timeCodePorts.assign(output.m_portList2, output.m_portList2 + std::clamp<LONG>(output.m_portList2Count, 0, 64));
    sync.format = formatAtOpen;

    CMetroPropPage metro;
    LoadMetronomePage(project, &metro);

    CAudCfgSurroundPropPage surround(doc);

    // The project's own audio folder; empty while the project uses the global one.
    CAudDocument* audio = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
    const CString folderAtOpen = audio ? CString(audio->GetDataFolder()) : CString();
    CProjectFoldersPropPage folders;
    folders.folder.SetText(folderAtOpen);

    CChannelTablePropPage channels;
    channels.Load(project->m_chan2Track);

    CString caption;
    caption.LoadString(17162);
    CGenPropertySheet sheet(caption.GetString(), nullptr, 0);
    sheet.AddPage(&clock);
    sheet.AddPage(&metro);
    sheet.AddPage(&midiOut);
    sheet.AddPage(&sync);
    sheet.AddPage(&surround);
    sheet.AddPage(&channels);
    // Added last, so the numbers of the other pages are the same whether or not there is an engine
    // document to own a folder.
    if (audio) sheet.AddPage(&folders);
    const int count = sheet.GetPageCount();
    const int first = startPage < 0 ? g_lastProjectPage : startPage;
    // A remembered page 6 in a sheet of six pages is out of range and opens page 0.
    sheet.SetActivePage(first >= 0 && first < count ? first : 0);
    const INT_PTR answer = sheet.DoModal();
    // Taken before the answer is tested, so the page is remembered after Cancel as well. A caller
    // that asked for a given page does not change it.
    if (startPage < 0) g_lastProjectPage = sheet.GetActiveIndex();
    if (answer != IDOK) return;

    // The clock page and the sync page show one format: the one the user changed wins.
    LONG format = clock.format.GetValue();
    // If both pages changed it, the clock page wins. Opened with 3, clock 3 and sync 1 give 1,
    // while clock 2 and sync 1 give 2.
    if (format == formatAtOpen && sync.format >= 0 && sync.format != formatAtOpen) format = sync.format;
    ApplyProjectClock(doc, {clock.clock.GetValue(), format, clock.offset.GetValue(), clock.timebase.GetValue()});
    output.m_outFlag5 = midiOut.switchOn.GetValue();
    output.m_outWord2 = DWORD(midiOut.switchValue.GetValue());
    output.m_outFlag1 = midiOut.second.GetValue();
    output.m_fastCpu = midiOut.first.GetValue();
    output.m_outFlag2 = sync.sendClock.GetValue();
    output.m_outFlag3 = sync.alwaysStart.GetValue();
    output.m_outFlag4 = sync.sendSongPosition.GetValue();
    output.m_outWord1 = DWORD(sync.songPositionDelay.GetValue());
    output.m_outFlag6 = sync.sendTimeCode.GetValue();
    // The project keeps at most 64 ports of each list, each a byte.
    auto portBytes = [](const std::vector<int>& ports, BYTE* bytes) {
        int n = 0;
        // Numbers that do not fit a byte are skipped, not cut down: 300 would otherwise become
        // port 44. The result is the count actually written, which goes with the bytes into the
        // list.
        for (int port : ports)
            if (n < 64 && port >= 0 && port < 256) bytes[n++] = BYTE(port);
        return n;
    };
    BYTE clockBytes[64] = {}, timeCodeBytes[64] = {};
    output.SetPortList1(clockBytes, portBytes(sync.clockPorts, clockBytes));
    output.SetPortList2(timeCodeBytes, portBytes(sync.timeCodePorts, timeCodeBytes));
    project->m_outputProps.CopyFrom(output);
    channels.Store(&project->m_chan2Track);
    // Must follow ApplyProjectClock: if the user chose play state 0 together with an audio click,
    // ApplyMetronomeSettings turns it into 3, and the reverse order would undo that.
    StoreMetronomePage(project, &metro);
    // The page's copy becomes the project's; what the graph now holds is the user's default.
    if (CProjectGraph* graph = doc->GetProjectGraph()) {
        CTransportStopForEdit stop(project);
        CTopologyManager& manager = graph->Manager();
        manager.SetSurroundConfig(&surround.Config());
        // Reads the setup back into the page's copy, so the default saved is what the manager
        // holds and not merely what was asked for. If reading fails, the old default stays.
        if (SUCCEEDED(manager.GetSurroundConfig(&surround.Config()))) SaveDefaultSurroundConfig(&surround.Config());
    }
    CString folder = folders.folder.GetText();
    folder.Trim();
    // The text is trimmed before comparing, so added blanks do not count as a change. An emptied
    // field sends the project back to the global folder.
    if (audio && folder != folderAtOpen) {
        // A folder that is missing is made after asking; declined, the browser offers another,
        // and cancelling that keeps the folder the project had.
        if (folder.IsEmpty()) audio->SetDataFolder(u"");
        else SetDataFolder(*audio, folder.GetString(), SystemDataFolderPrompts());
    }
    // Any OK marks the project as modified, even when no value differs.
    doc->SetModifiedFlag(TRUE);
}

// These settings belong to the program, not to a project, so the dialog works without an open
// project and does not mark one as modified.
void ShowAudioMeterOptions(CMainFrame* frame) {
    CFenwirthApp* app = GetFenwirthApp();
    if (!app) return;
    CAudioMeterOptsDlg dlg;
    int rmsAtt = 0, rmsRel = 0, peakAtt = 0, peakRel = 0, hold = 0, decay = 0;
    app->GetMeterBallistics(&rmsAtt, &rmsRel, &peakAtt, &peakRel);
    app->GetPeakHold(&hold, &decay);
    BOOL trackView = FALSE, console = FALSE;
    app->GetSegmentedMeters(&trackView, &console);
    dlg.rmsAtt.SetValue(rmsAtt);
    dlg.rmsRel.SetValue(rmsRel);
    dlg.peakAtt.SetValue(peakAtt);
    dlg.peakRel.SetValue(peakRel);
    dlg.hold.SetValue(hold);
    dlg.decay.SetValue(decay);
    dlg.period.SetValue(app->Options().vuMeterPeriod);
    dlg.trackView.SetValue(trackView);
    dlg.console.SetValue(console);
    if (dlg.DoModal() != IDOK) return;
    CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
    // Created before the first setter and held to the end of the function, so one pause spans all
    // four changes. With no frame or no active project it is given null.
    CDocEditPause pause(doc ? doc->GetSeq() : nullptr, CDocEditPause::kNotify);
    app->SetMeterBallistics(dlg.rmsAtt.GetValue(), dlg.rmsRel.GetValue(), dlg.peakAtt.GetValue(), dlg.peakRel.GetValue());
    app->SetPeakHold(dlg.hold.GetValue(), dlg.decay.GetValue());
    app->SetVUMeterPeriod(dlg.period.GetValue());
    app->SetSegmentedMeters(dlg.trackView.GetValue(), dlg.console.GetValue());
}
