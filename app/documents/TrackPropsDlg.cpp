/*
 * Lets the user edit one track's properties in a modal dialog and turns the outcome into a single
 * undo step. The constructor captures the track's state, and while the dialog is open most MIDI
 * edits go straight to the track as a preview. Cancel writes the captured state back; OK collects
 * the controls into a result that RunTrackPropertiesDialog applies and compares with the capture.
 * Name, time offset, input and colours wait in the dialog until OK. While the code fills the
 * controls itself, m_filling keeps OnCommand from taking the changes for the user's.
 */
#include "app/documents/TrackPropsDlg.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <vector>

#include "app/AppTransport.h"
#include "app/FenwirthApp.h"
#include "app/TransportCommands.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/instruments/AssignInstrumentsDlg.h"
#include "app/PatchBrowserDlg.h"
#include "app/EditGuards.h"
#include "app/ScreenColorTable.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/track/choices/TrackInputChoices.h"
#include "app/documents/TrackPropertyCommands.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "seqengine/MidiDevices.h"

namespace {

enum : int {
    kName = 1163, kEventCount = 2054, kHeading = 1021, kOutput = 1425, kChannel = 1197, kMethod = 1431, kBank = 1432,
    kPatch = 1128, kInstruments = 1433, kBrowser = 1742, kKeyOffset = 1151, kVelocityOffset = 1146,
    kTimeOffset = 2006, kInput = 1045, kPresetOn = 2279, kPreset = 1926, kColour1 = 1190, kColour2 = 1193,
    kSwatch1 = 1189, kSwatch2 = 1192,
};
constexpr UINT kHeadingFormat = 16683, kFirstMethodText = 16571, kFirstPresetText = 17779, kUndoName = 20001,
               kBrowserTip = 18064;
constexpr const char16_t* kNone = u"-none-";
// The methods' texts in the order shown, with the method each stands for.
constexpr struct {
    // The string ids and the methods run in different orders: the second entry is the third string
    // yet stands for method 1.
    UINT text;
    LONG method;
} kMethods[] = {{kFirstMethodText, 0}, {kFirstMethodText + 2, 1}, {kFirstMethodText + 1, 2}, {kFirstMethodText + 3, 3}};
// Controls that only a MIDI track has.
constexpr int kMidiOnly[] = {kChannel, kMethod, kBank, kPatch, kInstruments, kBrowser, kKeyOffset, kVelocityOffset,
                             kTimeOffset};

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// FALSE also when there is no transport to ask. While this is TRUE the dialog leaves an audio
// track's destination and any track's input as they are.
BOOL RecordingRuns(CFenwirthDoc* doc) {
    CAppTransport* transport = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    return transport && transport->IsRecordingAnything();
}

BOOL PlaybackRuns(CFenwirthDoc* doc) {
    CAppTransport* transport = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    return transport && transport->IsPlaying();
}

LRESULT Send(HWND dlg, int id, UINT message, WPARAM w = 0, LPARAM l = 0) {
    return ::SendMessageW(::GetDlgItem(dlg, id), message, w, l);
}

// Returns the index, or a negative code when the box refuses the text. The number stored with the
// entry is what identifies it later; the shown text may be empty or repeated.
int AddItem(HWND dlg, int id, const CString& text, LONG data) {
    const LRESULT at = Send(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    if (at >= 0) Send(dlg, id, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
    return static_cast<int>(at);
}

LONG ItemData(HWND dlg, int id, int index) {
    return static_cast<LONG>(Send(dlg, id, CB_GETITEMDATA, static_cast<WPARAM>(index)));
}

int SelectByData(HWND dlg, int id, LONG data) {
    const int n = static_cast<int>(Send(dlg, id, CB_GETCOUNT));
    for (int i = 0; i < n; ++i)
        if (ItemData(dlg, id, i) == data) {
            Send(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(i));
            return i;
        }
    return -1;
}

CString WindowText(HWND dlg, int id) {
    // Room for 511 characters and the closing zero; a longer text, such as a track name, is read
    // cut short.
    WCHAR text[512] = {};
    ::GetDlgItemTextW(dlg, id, text, 512);
    return CString(text);
}

void SetText(HWND dlg, int id, const CString& text) { ::SetDlgItemTextW(dlg, id, text.GetString()); }

CTopologyManager* TopologyOf(CFenwirthDoc* doc) {
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

}  // namespace

// Reads the digits a text begins with, so the entry "3-Strings" gives 3, while an empty text or
// "-none-" gives -1. The loop stops once the value passes the limit, which keeps it from
// overflowing: with a limit of 127, "99999" is read up to 999 and returned as 127.
LONG CTrackPropsDlg::NumberFromText(const CString& text, LONG limit) {
    if (text.IsEmpty() || !std::iswdigit(static_cast<wint_t>(text[0]))) return -1;
    long long value = 0;
    for (int i = 0; i < text.GetLength() && std::iswdigit(static_cast<wint_t>(text[i])) && value <= limit; ++i)
        value = value * 10 + (text[i] - u'0');
    return value > limit ? limit : static_cast<LONG>(value);
}

CTrackPropsDlg::CTrackPropsDlg(CFenwirthDoc* doc, CTrack* track, CWnd* parent)
    : CGenDialog(kTrackPropsDialog, parent), m_document(doc), m_track(track) {
    // Taken before any live edit; Cancel restores it and the undo step uses it as the state
    // before.
    m_opening = CaptureTrackProps(doc, track);
    m_result = m_opening;
    m_audioInput = m_opening.input;
    m_colour[0] = m_opening.colour1;
    m_colour[1] = m_opening.colour2;
    // The input menu changes a copy, because the captured filter must stay as it was for Cancel.
    // The copy comes from the strip's link, so a track without one gets none.
    if (m_opening.filter)
        if (IStripLink* link = track->GetStrip().GetLink())
            if (IStripInputFilter* copy = link->CreateInputFilter()) {
                copy->CopyFrom(m_opening.filter.get());
                m_filter.reset(copy);
            }
}

CString CTrackPropsDlg::ItemText(int id, int index) {
    HWND box = ::GetDlgItem(GetSafeHwnd(), id);
    const LRESULT n = ::SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (n < 0) return CString();
    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
    ::SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    return CString(text.c_str());
}

CTrackPropsDlg::~CTrackPropsDlg() = default;

// Fills the controls from the captured state with m_filling set, since writing an edit field sends
// the same change notice as typing does.
BOOL CTrackPropsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    HWND dlg = GetSafeHwnd();
    const TrackPropsState& s = m_opening;
    m_filling = TRUE;
    SetText(dlg, kName, s.name);
    CString number;
    number.Format(u"%ld", static_cast<long>(m_track->GetTotalEventCount()));
    SetText(dlg, kEventCount, number);
    CString heading;
    heading.Format(Text(kHeadingFormat).GetString(), static_cast<int>(m_track->GetIndex() + 1));
    SetText(dlg, kHeading, heading + s.name);
    number.Format(u"%ld", static_cast<long>(s.keyOffset));
    SetText(dlg, kKeyOffset, number);
    number.Format(u"%ld", static_cast<long>(s.velocityOffset));
    SetText(dlg, kVelocityOffset, number);
    number.Format(u"%ld", static_cast<long>(s.timeOffset));
    SetText(dlg, kTimeOffset, number);

    // Outputs: an audio track's destinations, a MIDI track's ports (and its own port when the
    // project has no such port any more, as an empty entry).
    if (s.audio) {
        if (CTopologyManager* topology = TopologyOf(m_document)) {
            CBusEnum destinations(topology);
            LONG count = 0;
            if (SUCCEEDED(destinations.Build(m_track->GetId(), kBusEnumPlain | kBusEnumSurround | kBusEnumOutputsFirst,
                                             s.destination)) &&
                SUCCEEDED(destinations.GetCount(&count)))
                for (LONG i = 0; i < count; ++i) {
                    CString name;
                    LONG id = -1, kind = 0;
                    if (FAILED(destinations.GetAt(i, &name, &id, &kind))) break;
                    AddItem(dlg, kOutput, name, id);
                }
        }
        SelectByData(dlg, kOutput, s.destination);
        // OnOK repeats this test, as recording may start or stop while the dialog is open.
        if (RecordingRuns(m_document)) ::EnableWindow(::GetDlgItem(dlg, kOutput), FALSE);
        for (int id : kMidiOnly) ::EnableWindow(::GetDlgItem(dlg, id), FALSE);
    } else {
        CSeqPortList ports = CSeqPortList::OfProject(m_track->GetProject());
        const int count = ports.GetOutputCount();
        for (int port = 0; port < count; ++port) {
            CString line;
            line.Format(u"%d-%s", port + 1, ports.GetOutputName(port).c_str());
            AddItem(dlg, kOutput, line, port);
        }
        if (s.output >= count) AddItem(dlg, kOutput, CString(), s.output);
        SelectByData(dlg, kOutput, s.output);
        for (const auto& m : kMethods) AddItem(dlg, kMethod, Text(m.text), m.method);
        if (s.method != -1) SelectByData(dlg, kMethod, s.method);
        AddItem(dlg, kChannel, kNone, -1);
        for (LONG c = 0; c < 16; ++c) {
            CString text;
            text.Format(u"%ld", static_cast<long>(c + 1));
            AddItem(dlg, kChannel, text, c);
        }
        // Entry 0 is -none-, so the index is always one above the value: channel 9 sits at index
        // 10, and -1 at 0. The patch list follows the same rule.
        Send(dlg, kChannel, CB_SETCURSEL, static_cast<WPARAM>(s.channel + 1));
        FillBanks();
        FillPatches(s.patch + 1);
    }
    // Instruments are assigned while the transport is stopped, as from the main menu.
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    ::EnableWindow(::GetDlgItem(dlg, kInstruments), app && !m_opening.audio && !(transport && transport->IsPlaying()));
    ShowInput();
    for (UINT i = 0; i < 10; ++i) AddItem(dlg, kPreset, Text(kFirstPresetText + i), static_cast<LONG>(i));
    // A track without a preset shows the one its position gives, so the tracks at index 3 and 13
    // both show preset 3.
    const LONG preset = s.colourPreset != -1 ? s.colourPreset : m_track->GetIndex() % 10;
    Send(dlg, kPreset, CB_SETCURSEL, static_cast<WPARAM>(preset < 0 ? 0 : preset));
    // 0xFFFFFFFF marks a colour as not set; only when both are unset does the track follow a
    // preset.
    const BOOL presetOn = s.colour1 == 0xFFFFFFFF && s.colour2 == 0xFFFFFFFF;
    Send(dlg, kPresetOn, BM_SETCHECK, presetOn ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(::GetDlgItem(dlg, kPreset), presetOn);
    RefreshSwatches();
    m_tips = std::make_unique<COurToolTipCtrl>();
    if (CWnd* browser = GetDlgItem(kBrowser); browser && m_tips->Create(this)) {
        m_tips->AddTool(browser, Text(kBrowserTip).GetString());
        m_tips->Activate(TRUE);
    } else {
        m_tips.reset();
    }
    m_filling = FALSE;
    ::SetFocus(::GetDlgItem(dlg, kInput));
    // FALSE because the focus was placed here; TRUE would let the dialog manager move it to the
    // first control.
    return FALSE;
}

// Rebuilds the list from the instrument at the track's output and channel. The bank to show is
// read from the strip, not from the field, because the field is about to be cleared; callers
// therefore store a typed bank on the strip first.
void CTrackPropsDlg::FillBanks() {
    HWND dlg = GetSafeHwnd();
    const CStrip& strip = m_track->GetStrip();
    const LONG bank = strip.GetBank();
    // Kept and put back instead of set to FALSE, as OnInitDialog calls this with the flag already
    // set.
    const BOOL was = m_filling;
    m_filling = TRUE;
    Send(dlg, kBank, CB_RESETCONTENT);
    AddItem(dlg, kBank, kNone, -1);
    IInstrument* instrument = m_track->GetProject() ? m_track->GetProject()->GetInstrument(strip.GetOutput(), strip.GetChannel()) : nullptr;
    LONG* banks = nullptr;
    LONG count = 0;
    if (instrument && instrument->GetBanks(&banks, &count) && banks)
        for (LONG i = 0; i < count; ++i) {
            if (banks[i] == -1) continue;
            CNameList* names = instrument->GetPatchNames(static_cast<SHORT>(banks[i]));
            CString text;
            text.Format(u"%u-%s", static_cast<unsigned>(banks[i]), names ? names->GetListName() : u"");
            if (names) names->Release();
            AddItem(dlg, kBank, text, banks[i]);
        }
    // The array is this method's to free once GetBanks has filled in the pointer; a pointer still
    // null is allowed here.
    CoTaskMemFree(banks);
    const int at = SelectByData(dlg, kBank, bank);
    // A bank the instrument does not list appears as a bare number, 300 as "300", which
    // BankFromEdit can read back. -1 does not get here, since -none- was added for it above.
    if (at < 0) {
        CString text;
        text.Format(u"%u", static_cast<unsigned>(bank));
        SetText(dlg, kBank, text);
    }
    m_filling = was;
}

// select is a list index, thus the patch plus one, and -1 keeps the position the list had. The
// names come from the strip's current bank, so set the bank before calling. A patch without a name
// is listed by its number, which keeps one entry for each of the 128 patches and the index rule
// intact.
void CTrackPropsDlg::FillPatches(LONG select) {
    HWND dlg = GetSafeHwnd();
    const CStrip& strip = m_track->GetStrip();
    const BOOL was = m_filling;
    m_filling = TRUE;
    const LONG before = static_cast<LONG>(Send(dlg, kPatch, CB_GETCURSEL));
    Send(dlg, kPatch, CB_RESETCONTENT);
    AddItem(dlg, kPatch, kNone, -1);
    CSeq* project = m_track->GetProject();
    IInstrument* instrument = project ? project->GetInstrument(strip.GetOutput(), strip.GetChannel()) : nullptr;
    CNameList* names = instrument ? instrument->GetPatchNames(static_cast<SHORT>(strip.GetBank())) : nullptr;
    for (LONG p = 0; p < 128; ++p) {
        CString text = names ? CString(names->GetName(p)) : CString();
        if (text.IsEmpty()) text.Format(u"%ld", static_cast<long>(p));
        AddItem(dlg, kPatch, text, p);
    }
    if (names) names->Release();
    LONG index = select == -1 ? before : select;
    if (index < 0) index = 0;
    if (index > 128) index = 128;
    Send(dlg, kPatch, CB_SETCURSEL, static_cast<WPARAM>(index));
    m_filling = was;
}

// An entry's text starts with its bank number, so list choices and typed numbers are read the same
// way; -none- gives -1.
LONG CTrackPropsDlg::BankFromEdit() { return NumberFromText(WindowText(GetSafeHwnd(), kBank), 16383); }

// The chosen entry, unless the field holds a text of its own (a number typed over it).
LONG CTrackPropsDlg::PatchFromEdit() {
    HWND dlg = GetSafeHwnd();
    const CString text = WindowText(dlg, kPatch);
    const LONG sel = static_cast<LONG>(Send(dlg, kPatch, CB_GETCURSEL));
    // An entry is known by its index because a patch name may itself start with digits:
    // "12-String" at index 26 must give 25, not 12. Index 0 falls through, and -none- then reads
    // as -1.
    if (sel > 0 && ItemText(kPatch, sel) == text) return sel - 1;
    return NumberFromText(text, 127);
}

// A signed decimal number, saturated at the 32-bit ends; the fallback for a text without one.
LONG CTrackPropsDlg::ReadEditNumber(int id, LONG fallback) {
    const CString text = WindowText(GetSafeHwnd(), id);
    int i = 0;
    while (i < text.GetLength() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.GetLength() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i >= text.GetLength() || !std::iswdigit(static_cast<wint_t>(text[i]))) return fallback;
    long long value = 0;
    // Digits after the value has passed the 32-bit maximum are stepped over without being added,
    // so the 64-bit sum cannot overflow; the sign is put on afterwards. Text behind the digits is
    // ignored: "-12x" gives -12.
    for (; i < text.GetLength() && std::iswdigit(static_cast<wint_t>(text[i])); ++i)
        if (value <= INT32_MAX) value = value * 10 + (text[i] - u'0');
    if (negative) value = -value;
    if (value < INT32_MIN) return INT32_MIN;
    if (value > INT32_MAX) return INT32_MAX;
    return static_cast<LONG>(value);
}

void CTrackPropsDlg::ShowInput() {
    CString text = m_opening.audio ? FormatAudioInputName(m_track->GetProject(), m_audioInput)
                                   : FormatMidiInputName(m_filter.get(), m_document ? m_document->GetSeq() : nullptr);
    SetText(GetSafeHwnd(), kInput, text);
}

void CTrackPropsDlg::RunPatchBrowser() {
    HWND dlg = GetSafeHwnd();
    ::SetFocus(::GetDlgItem(dlg, kPatch));
    CStrip& strip = m_track->GetStrip();
    CSeq* project = m_track->GetProject();
    IInstrument* instrument = project ? project->GetInstrument(strip.GetOutput(), strip.GetChannel()) : nullptr;
    // The browser gives the track each row tried and its bank and patch back on Cancel.
    CPatchBrowserDlg browser(instrument, m_track, this);
    if (browser.DoModal() != IDOK) {
        // On Cancel the lists were never changed, so only the views need a refresh.
        PreviewOnStrips(10);
        return;
    }
    strip.SetBank(browser.GetChosenBank());
    strip.SetPatch(browser.GetChosenPatch());
    FillBanks();
    FillPatches(browser.GetChosenPatch() + 1);
    PreviewOnStrips(10);
    PreviewOnStrips(11);
}

void CTrackPropsDlg::RunInstrumentAssignment() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    if (!app) return;
    HWND dlg = GetSafeHwnd();
    CStrip& strip = m_track->GetStrip();
    RunAssignInstrumentsDlg(app->InstrumentEditor(), std::max<LONG>(0, strip.GetOutput()),
                            std::max<LONG>(0, strip.GetChannel()), this);
    ::SetFocus(::GetDlgItem(dlg, kBank));
    ::InvalidateRect(::GetDlgItem(dlg, kOutput), nullptr, TRUE);
    // Read from the field before FillBanks clears it. A track without a channel gets no bank. The
    // patch keeps its place in the list while its names are read anew.
    strip.SetBank(strip.GetChannel() == -1 ? -1 : BankFromEdit());
    FillPatches(-1);
    FillBanks();
    ::InvalidateRect(::GetDlgItem(dlg, kMethod), nullptr, TRUE);
    PreviewOnStrips(10);
}

void CTrackPropsDlg::RunInputMenu() {
    HWND button = ::GetDlgItem(GetSafeHwnd(), kInput);
    RECT r{};
    ::GetWindowRect(button, &r);
    HMENU menu = ::CreatePopupMenu();
    const BOOL recording = RecordingRuns(m_document);
    if (m_opening.audio) BuildAudioInputMenu(CMenu::FromHandle(menu), m_track->GetProject(), m_audioInput, recording);
    else BuildMidiInputMenu(menu, m_filter.get(), recording, m_document);
    // TPM_RETURNCMD hands the chosen id back here instead of sending a command, so OnCommand never
    // sees these ids and the menu can be destroyed before the choice is applied.
    const UINT id = static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, r.left, r.bottom, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    // A menu dismissed (id 0) changes nothing.
    const LONG applied = m_opening.audio ? ApplyAudioInputMenuChoice(id, &m_audioInput, m_track->GetProject(), recording)
                                         : ApplyMidiInputMenuChoice(id, m_filter.get(), recording, m_document);
    // The choice sits in m_audioInput or the copied filter until OK carries it over.
    if (applied == 0) ShowInput();
}

// Turns control notices into live edits on the track and its strip. The block for the MIDI fields
// is skipped for audio tracks and while the dialog fills its own controls; a notice handled here
// returns TRUE, the rest go to the base class. The time offset and the name have no branch, so
// they are read in OnOK alone.
BOOL CTrackPropsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    HWND dlg = GetSafeHwnd();
    CStrip& strip = m_track->GetStrip();
    if (!m_filling && !m_opening.audio) {
        if (id == kOutput && code == CBN_SELCHANGE) {
            const LRESULT sel = Send(dlg, kOutput, CB_GETCURSEL);
            if (sel >= 0) m_track->SetOutput(ItemData(dlg, kOutput, static_cast<int>(sel)));
            // A different output or channel can mean a different instrument, so both name lists
            // are rebuilt. The bank is taken from the field before FillBanks clears it and stored
            // first, since both fills read it from the strip.
            strip.SetBank(BankFromEdit());
            FollowEcho();
            FillPatches(-1);
            FillBanks();
            PreviewOnStrips(9);
            return TRUE;
        }
        if (id == kChannel && code == CBN_SELCHANGE) {
            strip.SetChannel(static_cast<LONG>(Send(dlg, kChannel, CB_GETCURSEL)) - 1);
            strip.SetBank(BankFromEdit());
            FollowEcho();
            FillPatches(-1);
            FillBanks();
            PreviewOnStrips(9);
            return TRUE;
        }
        if (id == kMethod && code == CBN_SELCHANGE) {
            const LRESULT sel = Send(dlg, kMethod, CB_GETCURSEL);
            if (sel >= 0) strip.SetBankSelectMethod(ItemData(dlg, kMethod, static_cast<int>(sel)));
            return TRUE;
        }
        if (id == kBank && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
            LONG bank = -1;
            // At this notice the edit field still holds the old text, so the choice is read from
            // the list.
            if (code == CBN_SELCHANGE) {
                const LRESULT sel = Send(dlg, kBank, CB_GETCURSEL);
                bank = sel >= 0 ? ItemData(dlg, kBank, static_cast<int>(sel)) : -1;
            } else {
                bank = BankFromEdit();
                // Text that is no number is replaced by -none- and selected whole, so the next key
                // typed overwrites it. m_filling keeps the replacement from being handled as
                // another edit.
                if (bank == -1 && WindowText(dlg, kBank) != kNone) {
                    m_filling = TRUE;
                    SetText(dlg, kBank, kNone);
                    Send(dlg, kBank, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
                    m_filling = FALSE;
                }
            }
            strip.SetBank(bank);
            FillPatches(-1);
            PreviewOnStrips(10);
            return TRUE;
        }
        if (id == kPatch && code == CBN_SELCHANGE) {
            strip.SetPatch(static_cast<LONG>(Send(dlg, kPatch, CB_GETCURSEL)) - 1);
            PreviewOnStrips(11);
            return TRUE;
        }
        if (id == kKeyOffset && code == EN_CHANGE) {
            const LONG key = ReadEditNumber(kKeyOffset, strip.GetKeyOffset());
            // Half-typed numbers arrive here on each key, so one out of range is left out instead
            // of clamped: typing 200 sets 2, then 20, and the track stays at 20 until OK clamps
            // the field to 127.
            if (key >= -127 && key <= 127) strip.SetKeyOffset(key);
            FollowEcho();
            PreviewOnStrips(9);
            return TRUE;
        }
        if (id == kVelocityOffset && code == EN_CHANGE) {
            const LONG velocity = ReadEditNumber(kVelocityOffset, strip.GetVelocityOffset());
            if (velocity >= -127 && velocity <= 127) strip.SetVelocityOffset(velocity);
            FollowEcho();
            PreviewOnStrips(9);
            return TRUE;
        }
    }
    if (!m_filling && id == kInput && code == BN_CLICKED) {
        RunInputMenu();
        return TRUE;
    }
    if (!m_filling && !m_opening.audio && id == kInstruments && code == BN_CLICKED) {
        RunInstrumentAssignment();
        return TRUE;
    }
    if (!m_filling && !m_opening.audio && id == kBrowser && code == BN_CLICKED) {
        RunPatchBrowser();
        return TRUE;
    }
    if (!m_filling && id == kPresetOn && code == BN_CLICKED) {
        ::EnableWindow(::GetDlgItem(dlg, kPreset), Send(dlg, kPresetOn, BM_GETCHECK) == BST_CHECKED);
        m_coloursChanged = TRUE;
        RefreshSwatches();
        return TRUE;
    }
    if (!m_filling && (id == kColour1 || id == kColour2) && code == BN_CLICKED) {
        if (ChooseTrackColour(id == kColour2)) {
            m_coloursChanged = TRUE;
            // Colours of its own: the track no longer follows a preset.
            Send(dlg, kPresetOn, BM_SETCHECK, BST_UNCHECKED);
            ::EnableWindow(::GetDlgItem(dlg, kPreset), FALSE);
            RefreshSwatches();
        }
        return TRUE;
    }
    if (!m_filling && id == kPreset && code == CBN_SELCHANGE) {
        m_coloursChanged = TRUE;
        RefreshSwatches();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CTrackPropsDlg::OnOK() {
    HWND dlg = GetSafeHwnd();
    TrackPropsState& r = m_result;
    // Starts from the captured state, so whatever is not read below, such as the destination of a
    // MIDI track, is passed on unchanged. Nothing is written to the track here; the caller applies
    // the result.
    r = m_opening;
    const LRESULT out = Send(dlg, kOutput, CB_GETCURSEL);
    if (r.audio) {
        if (out >= 0 && !RecordingRuns(m_document)) r.destination = ItemData(dlg, kOutput, static_cast<int>(out));
    } else {
        if (out >= 0) r.output = ItemData(dlg, kOutput, static_cast<int>(out));
        r.channel = static_cast<LONG>(Send(dlg, kChannel, CB_GETCURSEL)) - 1;
        r.bank = BankFromEdit();
        r.patch = PatchFromEdit();
        const LRESULT method = Send(dlg, kMethod, CB_GETCURSEL);
        if (method >= 0) r.method = ItemData(dlg, kMethod, static_cast<int>(method));
        const LONG key = ReadEditNumber(kKeyOffset, r.keyOffset);
        r.keyOffset = key < -127 ? -127 : key > 127 ? 127 : key;
        const LONG velocity = ReadEditNumber(kVelocityOffset, r.velocityOffset);
        r.velocityOffset = velocity < -127 ? -127 : velocity > 127 ? 127 : velocity;
        r.timeOffset = ReadEditNumber(kTimeOffset, r.timeOffset);
    }
    r.name = WindowText(dlg, kName);
    // An input chosen in the dialog is dropped if recording runs now, and the track keeps the one
    // it had.
    if (!RecordingRuns(m_document)) {
        r.input = r.audio ? m_audioInput : r.input;
        if (!r.audio && m_filter) r.filter = m_filter;
    }
    // The colours only when the user touched them: the list shows the track's default preset.
    if (m_coloursChanged) {
        if (Send(dlg, kPresetOn, BM_GETCHECK) == BST_CHECKED) {
            const LRESULT preset = Send(dlg, kPreset, CB_GETCURSEL);
            if (preset >= 0) r.colourPreset = static_cast<LONG>(preset);
            r.colour1 = r.colour2 = 0xFFFFFFFF;
        } else {
            // Both colours as they show now; one left to its default takes the default's value.
            r.colour1 = m_colour[0] != 0xFFFFFFFF ? m_colour[0] : EffectiveColour(FALSE);
            r.colour2 = m_colour[1] != 0xFFFFFFFF ? m_colour[1] : EffectiveColour(TRUE);
            r.colourPreset = -1;
        }
    }
    CGenDialog::OnOK();
}

// The own colour if set, else that of the preset the track had when the dialog opened, else that
// of its position. The list's present choice plays no part; SwatchColour deals with that one.
COLORREF CTrackPropsDlg::EffectiveColour(BOOL second) const {
    const DWORD own = m_colour[second ? 1 : 0];
    if (own != 0xFFFFFFFF) return own;
    return PresetColour(m_opening.colourPreset != -1 ? m_opening.colourPreset : m_track->GetIndex(), second);
}

COLORREF CTrackPropsDlg::PresetColour(LONG index, BOOL second) const {
    // The second modulo brings negative numbers into 0 to 9 as well: -3 becomes 7 and 13 becomes
    // 3. For a MIDI track 13 then gives screen colour 162 as the first colour and 172 as the
    // second.
    index = ((index % 10) + 10) % 10;
    const int base = m_opening.audio ? (second ? 149 : 29) : (second ? 169 : 159);
    return ProgramScreenColors().GetScreenColor(base + static_cast<int>(index));
}

COLORREF CTrackPropsDlg::SwatchColour(BOOL second) const {
    HWND dlg = const_cast<CTrackPropsDlg*>(this)->GetSafeHwnd();
    if (Send(dlg, kPresetOn, BM_GETCHECK) != BST_CHECKED) return EffectiveColour(second);
    const LRESULT chosen = Send(dlg, kPreset, CB_GETCURSEL);
    return PresetColour(chosen >= 0 ? static_cast<LONG>(chosen) : m_track->GetIndex(), second);
}

// Repainting makes each swatch ask for its brush again, and WindowProc answers with the current
// colour.
void CTrackPropsDlg::RefreshSwatches() {
    HWND dlg = GetSafeHwnd();
    for (int id : {kSwatch1, kSwatch2})
        if (HWND swatch = ::GetDlgItem(dlg, id)) ::InvalidateRect(swatch, nullptr, TRUE);
}

LRESULT CTrackPropsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC) {
        const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id == kSwatch1 || id == kSwatch2) {
            HBRUSH& brush = m_swatchBrush[id == kSwatch2 ? 1 : 0];
            // The system goes on using the returned brush after this call, so it cannot be deleted
            // at once; it is kept in the member and replaced at the next paint.
            if (brush) ::DeleteObject(brush);
            brush = ::CreateSolidBrush(SwatchColour(id == kSwatch2));
            return reinterpret_cast<LRESULT>(brush);
        }
    }
    // The last brushes go with the window; nulling them leaves nothing to delete twice.
    if (message == WM_DESTROY)
        for (HBRUSH& brush : m_swatchBrush) {
            if (brush) ::DeleteObject(brush);
            brush = nullptr;
        }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

BOOL CTrackPropsDlg::ChooseTrackColour(BOOL second) {
    COLORREF colour = EffectiveColour(second);
    const BOOL chosen = PickColour(GetSafeHwnd(), &colour);
    if (chosen) m_colour[second ? 1 : 0] = colour;
    return chosen;
}

void CTrackPropsDlg::PreviewOnStrips(LONG hint) {
    if (m_document && m_track) m_document->NotifyViews(nullptr, hint, m_track->GetId());
}

// What the dialog previews is heard: live MIDI input echoes through the track.
void CTrackPropsDlg::FollowEcho() {
    if (m_document && m_track) m_document->FollowEchoTrack(m_track->GetId());
}

void CTrackPropsDlg::OnCancel() {
    // What the dialog set on the track while open goes back, on the strips too.
    ApplyTrackProps(m_document, m_track, m_opening);
    // After the restore, so that the echo and the views take up the old values.
    FollowEcho();
    PreviewOnStrips(9);
    CGenDialog::OnCancel();
}

// Shows the dialog, applies its result and gives back an undo step already carried out, or null
// when there is nothing to undo. The state before comes from the dialog's capture, because the
// live edits have already altered the track; the state after is read back from the track, so the
// step holds what was really stored.
std::unique_ptr<CUndoAction> RunTrackPropertiesDialog(CFenwirthDoc* doc, CTrack* track, CWnd* parent) {
    if (!doc || !track) return nullptr;
    CTrackPropsDlg dialog(doc, track, parent);
    if (dialog.DoModal() != IDOK) return nullptr;
    const TrackPropsState before = dialog.GetOpening();
    ApplyTrackProps(doc, track, dialog.GetResult());
    TrackPropsState after = CaptureTrackProps(doc, track);
    const LONG stateBefore = doc->GetSeq() ? doc->GetSeq()->GetPlayState() : 0;
    const BOOL claimed = ClaimAudioPlayState(doc, after, PlaybackRuns(doc));
    for (LONG hint : {5, 6, 9, 10, 11, 12}) doc->NotifyViews(nullptr, hint, track->GetId());
    // A claimed play state makes a step of its own even when the properties are equal. The views
    // were refreshed above in either case.
    if (SameTrackProps(before, after) && !claimed) return nullptr;
    doc->SetModifiedFlag(TRUE);
    auto action = std::make_unique<CCmdTrackPropsChange>(doc, kUndoName);
    if (claimed) action->SetPlayStates(stateBefore, doc->GetSeq()->GetPlayState());
    if (!SameTrackProps(before, after)) action->Add(track->GetId(), before, std::move(after));
    return action;
}

void CFenwirthMFCDoc::OnTrackProperties() {
    // The current track wins over the selection here, the other way round from
    // CollectTrackTargets.
    CTrack* track = GetCurrentTrack() != -1 ? GetTrack(GetCurrentTrack()) : nullptr;
    if (!track) {
        const std::vector<LONG> targets = CollectTrackTargets(this, nullptr, nullptr);
        if (!targets.empty()) track = GetTrack(targets.front());
    }
    if (!track || track->IsSystemTrack()) return;
    if (std::unique_ptr<CUndoAction> action = RunTrackPropertiesDialog(this, track, AfxGetMainWnd()))
        FileUndo(std::move(action));
}

void CFenwirthMFCDoc::OnUpdateTrackProperties(CCmdUI* ui) {
    if (ui) ui->Enable(!CollectTrackTargets(this, nullptr, nullptr).empty());
}
