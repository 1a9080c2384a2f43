/*
 * Hosts a control panel as a view of a project, with a strip of four buttons above the panel's own
 * child window. OnCreate builds the panel, ties it to the project through callbacks, fills it from
 * the selected or current tracks and registers it for input. From then on project changes arrive
 * through OnUpdate and ChaseTo and played input through OnPanelInput, while recorded gestures and
 * snapshots go back as commands the document runs. The record and update modes are kept in step
 * between the view, the buttons, the panel and the program's profile. The factory and the two
 * frame classes let the view live docked or floating.
 */
#include "app/views/panel/PanelView.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/TransportCommands.h"
#include "app/AppOptions.h"
#include "app/WindowLayouts.h"
#include "app/views/panel/PanelFile.h"
#include "app/views/panel/PanelInputObserver.h"
#include "app/views/panel/PanelProgramHost.h"
#include "app/views/panel/PanelRecordCommand.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/XTime.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "panels/DefaultPanel.h"
#include "panels/Panel.h"
#include "panels/PanelEvent.h"
#include "panels/PanelMidi.h"
#include "panels/PanelWindow.h"
#include "panels/Widget.h"
#include "panels/WidgetCtl.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/FileDialog.h"
#include "platform/win/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "ui/framework/ChkBit.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "seqengine/MidiDevices.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// {8DAE1E00-8003-11D0-B2A5-00AA0061EA5D}
constexpr GUID kPanelViewType = {0x8DAE1E00, 0x8003, 0x11D0, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}};
// {8BB28001-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kPanelDefaultHost = {0x8BB28001, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
constexpr UINT kPanelWindowId = 33622;
// The view's name, the default panel's name, and the message for a project offering no track.
constexpr UINT kPanelViewName = 16466, kDefaultPanelName = 29183, kPanelNoTracks = 17799;
// A track's volume or pan changed (the changed track's id rides along).
constexpr LPARAM kPanelHintTrackChanged = 6;
// The toolbar: buttons of four width units side by side over a strip of one and a half height
// units; tips name them, and the record step goes by its string.
constexpr int kButtonWidthUnit = 22, kButtonHeightUnit = 16;
constexpr UINT kSnapshotTip = 17242, kRecordTip = 17243, kUpdateTip = 17244, kSaveAsText = 17245, kSaveAsTitle = 17246, kRecordStepName = 17198;
// A panel's name refused, a file to replace, a file not written.
constexpr UINT kBadPanelName = 29167, kReplacePanelFile = 29089, kPanelNotSaved = 29171;
constexpr const char16_t* kModeSection = u"Panel View";

// The open panel views, for the transport's stop.
std::vector<CPanelView*>& OpenPanelViews() {
    // A view joins this list at the end of a successful OnCreate and leaves it in OnDestroy; the
    // pointers are not owned.
    static std::vector<CPanelView*> views;
    return views;
}

CTransportCommands* Transport() {
    CFenwirthApp* app = GetFenwirthApp();
    return app ? app->TransportCommands() : nullptr;
}

}  // namespace

IMPLEMENT_DYNCREATE(CPanelView, CView)

BEGIN_MESSAGE_MAP(CPanelView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_SETFOCUS()
    ON_WM_ERASEBKGND()
    ON_COMMAND(CPanelView::kCmdSnapshot, &CPanelView::OnSnapshot)
    ON_COMMAND(CPanelView::kSnapshotButton, &CPanelView::OnSnapshot)
    ON_UPDATE_COMMAND_UI(CPanelView::kCmdSnapshot, &CPanelView::OnUpdateSnapshot)
    ON_COMMAND(CPanelView::kCmdRecordMode, &CPanelView::OnRecordMode)
    ON_COMMAND(CPanelView::kRecordButton, &CPanelView::OnRecordMode)
    ON_UPDATE_COMMAND_UI(CPanelView::kCmdRecordMode, &CPanelView::OnUpdateRecordModeUI)
    ON_COMMAND(CPanelView::kCmdUpdateMode, &CPanelView::OnUpdateMode)
    ON_COMMAND(CPanelView::kUpdateButton, &CPanelView::OnUpdateMode)
    ON_UPDATE_COMMAND_UI(CPanelView::kCmdUpdateMode, &CPanelView::OnUpdateUpdateModeUI)
    ON_COMMAND(CPanelView::kCmdSavePanelAs, &CPanelView::OnSavePanelAs)
    ON_COMMAND(CPanelView::kSaveAsButton, &CPanelView::OnSavePanelAs)
    ON_UPDATE_COMMAND_UI(CPanelView::kCmdSavePanelAs, &CPanelView::OnUpdateSavePanelAs)
END_MESSAGE_MAP()

CPanelView::CPanelView() : CAppView(32877) {}

// The list entry is normally gone since OnDestroy; repeating the removal costs nothing when there
// is no match and leaves no dangling pointer when there is one.
CPanelView::~CPanelView() {
    auto& views = OpenPanelViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    // The window draws the panel's widgets: it goes first.
    m_window.reset();
    m_panel.reset();
}

CBaseAppViewFactory* CPanelView::GetFactory() { return &PanelViewFactory(); }

CFenwirthDoc* CPanelView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

// With a height unit of 16 this is 3 * 16 / 2 + 4 = 28 pixels: a button 24 high with 2 pixels free
// above and below it.
int CPanelView::StripHeight() { return 3 * kButtonHeightUnit / 2 + 4; }

// An unnamed panel, or a view without one, goes by the default panel name. The document's title is
// put in front only when there is a document.
void CPanelView::GetViewTitle(CString& title) {
    const std::u16string name = m_panel ? m_panel->GetTitle() : std::u16string();
    const CString panelName = name.empty() ? LoadAppText(kDefaultPanelName) : CString(name.c_str());
    if (!m_pDocument) {
        title = panelName;
        return;
    }
    CString t;
    t.Format(u"%s - %s", DocumentFrameTitle(m_pDocument).GetString(), panelName.GetString());
    title = t;
}

void CPanelView::RefreshTitle() {
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->OnUpdateFrameTitle(TRUE);
}

// The index is used as a track id, not as a position in a list. A negative index, a missing
// project or an unknown id gives null, which each caller has to test.
CTrack* CPanelView::TrackAt(int index) const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    if (!seq || index < 0 || FAILED(seq->GetTrackById(index, &track))) return nullptr;
    return track;
}

namespace {

// Rounds to the nearest tick just as the write command does, so an event is followed at the same
// tick at which a recording would replace it.
LONG ChaseWholeTicks(LONGLONG fixed) { return static_cast<LONG>((fixed + xtime::kFixedPerTick / 2) >> 16); }

}  // namespace

// Needs m_panel to be set. The callbacks capture the view and look up the document and the track
// anew at each call, so a track deleted in the meantime is found missing instead of being reached
// through an old pointer. The view owns the panel and so outlives these callbacks.
void CPanelView::BindPanelToProject() {
    CPanel* panel = m_panel.get();
    panel->SetTrackSource([this](int index) { return TrackAt(index) ? TRUE : FALSE; });
    panel->SetTrackNameSource([this](int index, std::u16string* name) {
        CTrack* track = TrackAt(index);
        if (!track) return FALSE;
        const WCHAR* text = track->GetName(TRUE);
        *name = text ? text : u"";
        return TRUE;
    });
    panel->SetTrackChannelSource([this](int index) {
        CTrack* track = TrackAt(index);
        return track ? static_cast<int>(track->GetStrip().GetChannel()) : -1;
    });
    panel->SetNowTicksSource([this]() -> DWORD {
        CFenwirthDoc* doc = GetProjectDocument();
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        LONG now = 0;
        if (seq) seq->GetNowTicks(&now);
        // The sign is tested before the cast, since a negative time turned into a DWORD would
        // become a huge position.
        return now > 0 ? static_cast<DWORD>(now) : 0;
    });
    panel->SetTrackMixerSink([this](int index, BOOL pan, double value) {
        CTrack* track = TrackAt(index);
        CFenwirthDoc* doc = GetProjectDocument();
        if (!track || !doc) return;
        if (pan) track->GetStrip().SetPan(value);
        else track->GetStrip().SetVolume(value);
        doc->SetModifiedFlag(TRUE);
        // Passing this view as the sender keeps the update from coming back to the panel that made
        // the change; the project's other views still hear of it.
        doc->UpdateAllViews(this, kPanelHintTrackChanged, nullptr);
    });
    panel->SetTrackMixerSource([this](int index, BOOL pan, double* value) {
        CTrack* track = TrackAt(index);
        if (!track) return FALSE;
        *value = pan ? track->GetStrip().GetPan() : track->GetStrip().GetVolume();
        return TRUE;
    });
    panel->SetTrackMixerSendsSource([this](int index, BOOL pan) -> BOOL {
        CTrack* track = TrackAt(index);
        // Pan asks for group 10 and volume for group 7, and an audio track answers no for both.
        return track && !track->IsAudioTrack() && track->GetMidiParamGroup(pan ? 10 : 7) ? TRUE : FALSE;
    });
    // Following playback reads the tracks' MIDI clips, times rounded to whole ticks.
    panel->SetTrackEventsSource([this](int index, std::vector<PanelEvent>* events) {
        CTrack* track = TrackAt(index);
        if (!track) return FALSE;
        // An audio track exists but has no MIDI events to follow, so the answer is success with an
        // empty list; only a missing track is a failure.
        if (track->IsAudioTrack()) return TRUE;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            if (!clip || !clip->IsStreamKind(0)) continue;
            for (LONG i = 0, n = clip->GetEventCount(); i < n; ++i) {
                LONGLONG at = 0;
                CEvent* e = clip->GetEventAt(i, &at);
                PanelEvent pe;
                if (!e || !EventToPanelEvent(*e, &pe)) continue;
                const LONG ticks = ChaseWholeTicks(at);
                // Rounding can leave a negative time, which would wrap as a DWORD (-1 becomes
                // 4294967295) and put the event after all others; it counts as 0 instead.
                pe.time = ticks > 0 ? static_cast<DWORD>(ticks) : 0;
                events->push_back(pe);
            }
        }
        return TRUE;
    });
    panel->SetHeldWidgetSource([this]() -> CWidget* { return m_window ? m_window->GetHot() : nullptr; });
    panel->SetOutput(MakeSequencerOutput([this](int index) { return TrackAt(index); }));
    panel->SetMessageSink([](UINT id) { AfxMessageBox(LoadAppText(id), MB_OK | MB_ICONEXCLAMATION); });
    // Gestures record while record mode is on and this project plays, unless the transport
    // records it itself.
    panel->SetRecordGate([this]() -> BOOL {
        CTransportCommands* transport = Transport();
        CFenwirthDoc* d = GetProjectDocument();
        if (!m_recordMode || !transport || !d || !transport->IsPlaying() || transport->IsRecording()) return FALSE;
        return transport->PlayingProject() == d->GetSeq() ? TRUE : FALSE;
    });
    panel->SetRecordSink([this](PanelRecordTakes& takes) { RecordTakes(takes); });
    panel->SetHost(MakePanelProgramHost(this));
}

// The takes are moved into the command, so the caller must not count on their contents afterwards.
// Without a project they are left untouched and nothing is written.
void CPanelView::RecordTakes(PanelRecordTakes& takes) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetSeq()) return;
    doc->RunCommand(new CCmdPanelWrite(LoadAppText(kRecordStepName), doc->GetSeq(), std::move(takes)));
}

void CPanelView::CommitAllRecordings() {
    // A commit may run a command whose views change the list: walk a copy.
    const std::vector<CPanelView*> views = OpenPanelViews();
    for (CPanelView* view : views)
        if (view->m_panel) view->m_panel->FlushRecording();
}

void CPanelView::OnSnapshot() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!m_panel || !doc || !doc->GetSeq()) return;
    PanelRecordTake take = CollectPanelSnapshot(m_panel.get(), m_panel->GetNowTicks());
    // A panel with nothing to send adds no empty step to the undo list.
    if (!take.items.empty()) {
        PanelRecordTakes takes;
        takes.push_back(std::move(take));
        doc->RunCommand(new CCmdPanelWrite(CString(u"Snapshot"), doc->GetSeq(), std::move(takes)));
    }
    // Clicking a button takes the focus to it; handing it back lets the keyboard reach the panel
    // again.
    if (m_window && m_window->GetHwnd()) ::SetFocus(m_window->GetHwnd());
}

void CPanelView::OnUpdateSnapshot(CCmdUI* ui) { ui->Enable(m_panel ? TRUE : FALSE); }

void CPanelView::OnUpdateSavePanelAs(CCmdUI* ui) { ui->Enable(m_panel ? TRUE : FALSE); }

void CPanelView::OnSavePanelAs() {
    CFenwirthApp* app = GetFenwirthApp();
    if (!m_panel || !app) return;
    const CString folder = app->GetUserPathFolder(kPanelFolder);
    const CString filter = CString(u"Control Panel (*") + kPanelFileExtension + u")|*" + kPanelFileExtension + u"||";
    // The default extension is given without its period, hence the + 1 that steps over the first
    // character.
    CFileDialog dialog(FALSE, kPanelFileExtension + 1, nullptr, OFN_HIDEREADONLY, filter.GetString(), this);
    // The dialog keeps only pointers to this text and to the folder's, so both strings have to
    // live until DoModal returns.
    const CString title = LoadAppText(kSaveAsTitle);
    dialog.m_ofn.lpstrTitle = title.GetString();
    if (!folder.IsEmpty()) dialog.m_ofn.lpstrInitialDir = folder.GetString();
    if (dialog.DoModal() == IDOK) {
        // The name as typed, less the extension the dialog adds: a period of the user's own is
        // refused, not taken for one.
        CString name = dialog.GetFileName();
        const CString ext(kPanelFileExtension);
        if (IsPanelFilePath(name)) name = name.Left(name.GetLength() - ext.GetLength());
        SavePanelAs(dialog.GetFolderPath(), name);
    }
    if (m_window && m_window->GetHwnd()) ::SetFocus(m_window->GetHwnd());
}

// Returns TRUE only when the file was written; a refused name, a path that cannot be made, a
// declined replacement and a failed write all give FALSE. CheckPanelName gets the name by pointer
// and may change it, so the message about a refused name shows the copy kept in given.
BOOL CPanelView::SavePanelAs(const CString& folder, CString name) {
    const CString given = name;
    if (!m_panel || !CheckPanelName(&name)) {
        CString text;
        text.Format(LoadAppText(kBadPanelName).GetString(), given.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    CString path;
    if (!MakeLayoutPath(folder, name, kPanelFileExtension, &path)) {
        CString text;
        text.Format(LoadAppText(kPanelNotSaved).GetString(), name.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // Attributes can be read for anything that exists under this path, a folder included, so that
    // too leads to the question.
    if (::GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) {
        CString text;
        text.Format(LoadAppText(kReplacePanelFile).GetString(), path.GetString());
        if (AfxMessageBox(text, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return FALSE;
    }
    CFenwirthDoc* doc = GetProjectDocument();
    // With no document the index is -1, which the cast below stores as 0xFFFFFFFF.
    const LONG current = doc ? LayoutCurrentTrackIndex(doc) : -1;
    if (!WritePanelFile(path, static_cast<DWORD>(current), m_panel.get())) {
        CString text;
        text.Format(LoadAppText(kPanelNotSaved).GetString(), path.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

void CPanelView::OnRecordMode() {
    CChkBit* button = m_buttons[1].get();
    if (!button || !button->GetSafeHwnd()) return;
    // The button has already changed its check; the command alone switches it here.
    const MSG* msg = GetCurrentMessage();
    // WM_COMMAND carries the sender's id in the low word of wParam. Flipping the check for a click
    // as well would undo what the auto check box has just done, and the mode would never change.
    if (!msg || LOWORD(msg->wParam) != kRecordButton) button->SetCheck(!button->GetCheck());
    m_recordMode = button->GetCheck();
    SaveMode(TRUE);
    if (m_window && m_window->GetHwnd()) ::SetFocus(m_window->GetHwnd());
}

void CPanelView::OnUpdateMode() {
    CChkBit* button = m_buttons[2].get();
    if (!button || !button->GetSafeHwnd()) return;
    const MSG* msg = GetCurrentMessage();
    if (!msg || LOWORD(msg->wParam) != kUpdateButton) button->SetCheck(!button->GetCheck());
    m_updateMode = button->GetCheck();
    // The panel is told of the new mode before the chase below asks it to follow.
    SaveMode(FALSE);
    // Switched on, the panel catches up with the project from its start.
    if (m_updateMode) ChaseTo(NowTicks(), TRUE);
    if (m_window && m_window->GetHwnd()) ::SetFocus(m_window->GetHwnd());
}

void CPanelView::OnUpdateRecordModeUI(CCmdUI* ui) {
    ui->Enable(m_panel ? TRUE : FALSE);
    ui->SetCheck(m_recordMode ? 1 : 0);
}

void CPanelView::OnUpdateUpdateModeUI(CCmdUI* ui) {
    ui->Enable(m_panel ? TRUE : FALSE);
    ui->SetCheck(m_updateMode ? 1 : 0);
}

// Only the mode that changed is written to the profile, but the panel is given both, since
// SetModes takes them as a pair.
void CPanelView::SaveMode(BOOL record) {
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(kModeSection, record ? u"RecordMode" : u"UpdateMode", record ? m_recordMode : m_updateMode);
    if (m_panel) m_panel->SetModes(m_recordMode ? 1 : 0, m_updateMode ? 1 : 0);
}

// With nothing stored yet, recording starts off and updating starts on. This sets the view's
// fields only; OnCreate passes them to the panel and CreateToolbar shows them on the buttons.
void CPanelView::LoadModes() {
    if (CWinApp* app = AfxGetApp()) {
        m_recordMode = app->GetProfileInt(kModeSection, u"RecordMode", 0) ? TRUE : FALSE;
        m_updateMode = app->GetProfileInt(kModeSection, u"UpdateMode", 1) ? TRUE : FALSE;
    }
}

void CPanelView::ShowModes() {
    if (m_buttons[1] && m_buttons[1]->GetSafeHwnd()) m_buttons[1]->SetCheck(m_recordMode);
    if (m_buttons[2] && m_buttons[2]->GetSafeHwnd()) m_buttons[2]->SetCheck(m_updateMode);
}

// The order of the table is relied on elsewhere: index 1 has to be the record button and index 2
// the update button, as ShowModes and the two mode handlers address them by position.
BOOL CPanelView::CreateToolbar() {
    m_tips = std::make_unique<COurToolTipCtrl>();
    // Without tips the buttons still work.
    if (!m_tips->Create(this)) m_tips.reset();
    const struct {
        UINT id, tip;
        DWORD style;
    } buttons[4] = {{kSnapshotButton, kSnapshotTip, BS_PUSHBUTTON},
                    {kRecordButton, kRecordTip, BS_AUTOCHECKBOX | BS_PUSHLIKE},
                    {kUpdateButton, kUpdateTip, BS_AUTOCHECKBOX | BS_PUSHLIKE},
                    {kSaveAsButton, kSaveAsText, BS_PUSHBUTTON}};
    // Each button is 4 * 22 = 88 pixels wide, so the third one spans 176 to 264 and the row ends
    // at 352. OnInitialUpdate uses that same total as the least width of the content.
    const int width = 4 * kButtonWidthUnit, height = StripHeight() - 4;
    for (int i = 0; i < 4; ++i) {
        m_buttons[i] = std::make_unique<CChkBit>(CChkBit::kTextMode);
        const CString text = LoadAppText(buttons[i].tip);
        const RECT r{i * width, 2, (i + 1) * width, 2 + height};
        // Edged as the program's other bar buttons: raised, and sunk while a mode is on.
        if (!m_buttons[i]->Create(text.GetString(), WS_CHILD | WS_VISIBLE | WS_BORDER | buttons[i].style, r, this, buttons[i].id, 0u))
            return FALSE;
        // The update handlers in the message map are tied to the command ids, not to the buttons'
        // own ids; the buttons get their checks from ShowModes and the mode handlers.
        m_buttons[i]->EnableCmdUIUpdate(FALSE);
        m_buttons[i]->SetFaceColor(GetSysColor(COLOR_3DFACE));
        if (m_tips) m_tips->AddTool(m_buttons[i].get(), text.GetString());
    }
    if (m_tips) m_tips->Activate(TRUE);
    ShowModes();
    return TRUE;
}

// Returning -1 makes the window's creation fail, which happens without a project, without a usable
// track or when a child window cannot be made. The panel is bound to the project before it is
// built, because the values pulled afterwards come through those callbacks.
int CPanelView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return -1;
    m_panel = std::make_unique<CPanel>();
    BindPanelToProject();
    m_window = std::make_unique<CPanelWindow>(m_panel.get());
    RECT client{};
    GetClientRect(&client);
    client.top = StripHeight();
    if (!m_window->Create(m_hWnd, kPanelWindowId, &client)) return -1;
    // Named as the panel is, for what reads windows by their names.
    ::SetWindowTextW(m_window->GetHwnd(), LoadAppText(kDefaultPanelName).GetString());
    m_window->SetActivateHook([this]() {
        // A null insert-after handle without SWP_NOZORDER means the top of the Z order, so this
        // raises the frame while leaving its place and size alone.
        if (CWnd* frame = GetParentFrame()) frame->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    });
    m_window->SetModifiedHook([this]() {
        if (CFenwirthDoc* d = GetProjectDocument()) d->SetModifiedFlag(TRUE);
    });
    m_window->SetOutputDevicesSource([this]() {
        std::vector<std::u16string> names;
        CFenwirthDoc* d = GetProjectDocument();
        CSeq* project = d ? d->GetSeq() : nullptr;
        if (!project) return names;
        // The port list is built anew at each call, so the names follow changes to the project's
        // outputs.
        CSeqPortList ports = CSeqPortList::OfProject(project);
        for (int port = 0, count = ports.GetOutputCount(); port < count; ++port) names.push_back(ports.GetOutputName(port));
        return names;
    });
    std::vector<PanelTrackOffer> offers;
    for (LONG id : doc->GetSelectedOrCurrentTracks()) {
        CTrack* track = nullptr;
        // Ids that no longer lead to a track are dropped, so the offers can end up empty even when
        // the selection was not.
        if (FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        PanelTrackOffer offer;
        offer.id = id;
        const WCHAR* name = track->GetName(TRUE);
        offer.name = name ? name : u"";
        offer.audio = track->IsAudioTrack();
        offers.push_back(offer);
    }
    if (offers.empty()) {
        AfxMessageBox(LoadAppText(kPanelNoTracks), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    PanelMetrics metrics;
    metrics.charWidth = m_window->GetCharWidth();
    metrics.lineHeight = m_window->GetLineHeight();
    metrics.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (!BuildDefaultPanel(m_panel.get(), offers, metrics, [](UINT id) {
            const CString text = LoadAppText(id);
            return std::u16string(text.GetString(), text.GetString() + text.GetLength());
        }))
        return -1;
    // Until playback is followed, the strips show where their tracks' mixers stand.
    m_panel->PullTrackMixerValues();
    m_panel->PullTrackProperties(-1);
    LoadModes();
    m_panel->SetModes(m_recordMode ? 1 : 0, m_updateMode ? 1 : 0);
    if (!CreateToolbar()) return -1;
    // Joining the shared list comes after the last step that can fail, so a view whose creation
    // was given up is never found there.
    OpenPanelViews().push_back(this);
    // The callback captures this view, so OnDestroy has to unregister it before the view is gone.
    RegisterPanelForInput(this, seq->GetServices().inputMonitor, [this](const PanelEvent& event) { OnPanelInput(event); });
    m_window->UpdateVScroll();
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

void CPanelView::OnDestroy() {
    // A panel closed during playback takes its takes with it: the project may be closing too.
    if (m_panel) m_panel->EndGesture();
    auto& views = OpenPanelViews();
    // Once off the list, the view is no longer reached by CommitAllRecordings.
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    UnregisterPanelForInput(this);
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    // The window goes here but the panel stays until the destructor, since the window works on the
    // panel and must not outlast it.
    m_window.reset();
    CView::OnDestroy();
}

void CPanelView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    // A minimized or empty size is ignored, so the panel window keeps its last layout until the
    // frame is restored. Below, a height of 500 leaves it 472 under the strip of 28, and one of 20
    // leaves it 0 instead of a negative height.
    if (nType == SIZE_MINIMIZED || cx <= 0 || cy <= 0 || !m_window || !m_window->GetHwnd()) return;
    const int top = StripHeight();
    ::MoveWindow(m_window->GetHwnd(), 0, top, cx, cy > top ? cy - top : 0, TRUE);
}

// The view takes no keys itself and passes the focus on to the panel window.
void CPanelView::OnSetFocus(CWnd*) {
    if (m_window && m_window->GetHwnd()) ::SetFocus(m_window->GetHwnd());
}

BOOL CPanelView::OnEraseBkgnd(CDC* pDC) {
    RECT r{};
    GetClientRect(&r);
    // Only the strip is filled, because the panel window covers the rest and filling under it
    // would be wasted work. Returning TRUE tells Windows that the background is done.
    r.bottom = std::min<LONG>(r.bottom, StripHeight());
    if (pDC && r.bottom > 0) ::FillRect(pDC->GetSafeHdc(), &r, GetSysColorBrush(COLOR_3DFACE));
    return TRUE;
}

// Nothing is left to draw here: the buttons and the panel window are child windows that paint
// themselves, and the strip is filled when the background is erased.
void CPanelView::OnDraw(CDC*) {}

DWORD CPanelView::NowTicks() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    LONG now = 0;
    if (seq) seq->GetNowTicks(&now);
    return now > 0 ? static_cast<DWORD>(now) : 0;
}

void CPanelView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
    // Another view may have changed a track: the panel's mute, arm and other property widgets show
    // what the tracks hold now.
    if (m_panel && sender != this) m_panel->PullTrackProperties(-1);
    // Anything but a move of the now time may have changed the tracks' events.
    if (m_panel && hint != kHintNowTime) m_panel->RebuildTrackCursors();
    if (!m_panel || !m_window || !m_window->GetHwnd()) return;
    CWnd* frame = GetParentFrame();
    const BOOL minimized = frame && frame->GetSafeHwnd() && ::IsIconic(frame->GetSafeHwnd());
    // A move of the now time carries its position in the hint object and continues the chase
    // without a reset. Hint 15 reads the time from the project and chases with a reset. A
    // minimized frame skips both, while the property and cursor updates above still run.
    if (hint == kHintNowTime && !minimized) {
        const LONG ticks = NowTicksOfHint(object);
        ChaseTo(ticks > 0 ? static_cast<DWORD>(ticks) : 0, FALSE);
    } else if (hint == 15 && !minimized) {
        ChaseTo(NowTicks(), TRUE);
    }
}

void CPanelView::OnPanelInput(const PanelEvent& event) {
    if (!m_updateMode || !m_panel) return;
    BOOL changed = FALSE;
    // Applying may propagate and so change the set: walk a copy, and only what is still there.
    const std::vector<CAction*> actions(m_panel->Actions().begin(), m_panel->Actions().end());
    // The set is asked again before each call because an earlier action may have removed this one,
    // and the copied pointer would then be stale.
    for (CAction* action : actions)
        if (m_panel->Actions().count(action) && action->MatchesEvent(event, -1)) {
            action->ApplyEvent(event);
            changed = TRUE;
        }
    // One input can match several actions; the document is marked once, and not at all when none
    // matched.
    if (changed)
        if (CFenwirthDoc* doc = GetProjectDocument()) doc->SetModifiedFlag(TRUE);
}

// Following goes through this one test, so switching update mode off stops it for now-time moves
// and resets alike.
void CPanelView::ChaseTo(DWORD ticks, BOOL reset) {
    if (m_updateMode && m_panel) m_panel->ChaseTo(ticks, reset);
}

// Sizes the frame so that the panel's content just fits. Nothing is resized when the frame or the
// panel window is missing or no content rectangle can be had.
void CPanelView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    RECT content{};
    CWnd* frame = GetParentFrame();
    if (!frame || !frame->GetSafeHwnd() || !m_window || !m_window->GetHwnd() || !m_window->GetContentRect(&content)) return;
    // The frame's edges and the window's own around the content, which starts at the surface's
    // origin.
    RECT outer{}, view{}, panelClient{}, panelOuter{};
    frame->GetWindowRect(&outer);
    GetClientRect(&view);
    ::GetClientRect(m_window->GetHwnd(), &panelClient);
    ::GetWindowRect(m_window->GetHwnd(), &panelOuter);
    // Outer size less client size gives what borders and a visible scroll bar take up: 300 outside
    // and 283 inside make an edge of 17.
    const int edgeX = (panelOuter.right - panelOuter.left) - panelClient.right;
    const int edgeY = (panelOuter.bottom - panelOuter.top) - panelClient.bottom;
    // The width never falls below the four buttons' 352 pixels: content ending at 200 with an edge
    // of 17 needs only 220, so 352 is used.
    const int width = std::max<int>(content.right + 3 + edgeX, 4 * 4 * kButtonWidthUnit);
    const int height = StripHeight() + content.bottom + 3 + edgeY;
    // The view's client rectangle starts at 0, so its right and bottom are its size; the
    // difference from the frame's outer size is added back to the new one.
    const int frameX = (outer.right - outer.left) - view.right, frameY = (outer.bottom - outer.top) - view.bottom;
    frame->SetWindowPos(nullptr, 0, 0, width + frameX, height + frameY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CPanelView::SaveState(CFile* file, int) { return m_panel ? m_panel->SaveState(file) : FALSE; }

BOOL CPanelView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    // A block of another type or a mode outside 0 to 2 is refused before anything is read from the
    // file.
    if (!blockType || *blockType != kPanelViewType || !m_panel || mode < 0 || mode > 2) return FALSE;
    // A new panel is built from the tracks chosen now, not from whatever panel closed last.
    if (mode == 2) return TRUE;
    BeginWaitCursor();
    // Mode 2 has already left, so the flag is FALSE for mode 0 and TRUE for mode 1.
    const BOOL ok = m_panel->LoadState(file, size, mode != 0);
    EndWaitCursor();
    // The mute, arm and other property widgets show what the tracks hold, not what was saved.
    if (ok) m_panel->PullTrackProperties(-1);
    // A loaded panel's own modes win over the program's.
    m_recordMode = m_panel->GetRecordMode() ? TRUE : FALSE;
    m_updateMode = m_panel->GetUpdateMode() ? TRUE : FALSE;
    // The buttons are set without SaveMode, so opening a saved panel does not change the modes
    // stored in the profile for new ones.
    ShowModes();
    if (m_window && m_window->GetHwnd()) {
        m_window->UpdateVScroll();
        ::InvalidateRect(m_window->GetHwnd(), nullptr, FALSE);
    }
    RefreshTitle();
    return ok;
}

void CPanelViewFactory::GetViewType(GUID* out) { *out = kPanelViewType; }

CRuntimeClass* CPanelViewFactory::GetFrameClass(const GUID* host) {
    // Without a host given, the preferred one decides; any host but the floating one gets the MDI
    // frame.
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CPanelViewFloatingFrame) : RUNTIME_CLASS(CPanelViewMDIFrame);
}

CRuntimeClass* CPanelViewFactory::GetViewClass() { return RUNTIME_CLASS(CPanelView); }

void CPanelViewFactory::GetDefaultHost(GUID* out) { *out = kPanelDefaultHost; }

UINT CPanelViewFactory::GetNameStringId() { return kPanelViewName; }

CPanelViewFactory& PanelViewFactory() {
    // Built at the first call and shared from then on, so the view's GetFactory and the frame's
    // RehostView work with the same object.
    static CPanelViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CPanelViewMDIFrame, CChildFrame)

CPanelViewMDIFrame::CPanelViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(LoadAppText(kPanelViewName));
}

void CPanelViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    // The move out of this docked frame always names the floating host as its target.
    MoveViewToHost(&PanelViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CPanelViewFloatingFrame, CFloatingFrame)

CPanelViewFloatingFrame::CPanelViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(LoadAppText(kPanelViewName));
}
