/*
 * Runs the media browser: a folder tree and a file list side by side in a splitter, with
 * previewing through MCI and insertion of chosen files into the project. CExplorerViewHost holds
 * what the docked and the floating frame have in common, and a macro gives both frames the same
 * handlers. Commands enter at the frame, go through HostCommand, and act on the panes or on the
 * host's own settings. The list's view owns the preview, which ends when the MCI notices sent to
 * its window have all come in. Saved state passes through an ExplorerRecord, built and applied by
 * the host because it knows the panes.
 */
#include "app/views/browser/ExplorerView.h"

#include <algorithm>
#include <cstring>

#include "app/AppText.h"
#include "app/AudioEngineOpen.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/ImportMidiDlg.h"
#include "app/TransportCommands.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewPlacementRecord.h"
#include "audio/engine/Interfaces.h"
#include "commands/UndoHistory.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/MediaExtensions.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/mm/Mci.h"
#include "platform/user/Accel.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "ui/framework/shell/ShellFolders.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

constexpr UINT kTitleText = 17376, kFoldersText = 17406, kInsertUndoName = 16541, kNoMemoryText = 17146,
               kRiffMidiExtension = 17584;
constexpr UINT kTreeId = 2043, kListId = 2041;
constexpr UINT kToggleFolderPane = 33521, kCycleMode = 33531, kParentFolder = 33532, kRefresh = 33534,
               kLayoutStatus = 33544;
constexpr UINT kSmallIcons = 59408, kLargeIcons = 59409, kListMode = 59410, kDetails = 59411;
// {20762D32-753D-48CA-B468-B33AC6E80F72}
constexpr GUID kExplorerType = {0x20762D32, 0x753D, 0x48CA, {0xB4, 0x68, 0xB3, 0x3A, 0xC6, 0xE8, 0x0F, 0x72}};
// {C33ECE40-C56C-11D4-9B01-006008C4F4C8}
constexpr GUID kOldExplorerType = {0xC33ECE40, 0xC56C, 0x11D4, {0x9B, 0x01, 0x00, 0x60, 0x08, 0xC4, 0xF4, 0xC8}};
// {8BB28001-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kExplorerDockPosition = {0x8BB28001, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

// The folders every browser shows, made on the first browser's opening.
const CShellFolders& BrowserFolders() {
    static const CShellFolders folders(GetUserShellPlaces());
    return folders;
}

// The program's import extensions as the list's filter.
struct ImportExtensions final : IAudioVideoExtensions {
    BOOL IsAudioVideoFileExtension(LPCWSTR extension) const override { return IsImportableAudioExtension(extension); }
};
const ImportExtensions& BrowserExtensions() {
    static const ImportExtensions media;
    return media;
}

// Where browser frames were last undocked and docked.
ViewPlacements& BrowserPlacements() {
    // Just the two placements are shared here. The flag stays FALSE, since MakeRecord puts each
    // frame's docked state straight into its record.
    static ViewPlacements p{EmptyPlacement(), EmptyPlacement(), FALSE};
    return p;
}

// Slot 3 is "browse3". MCI knows an open file by this name, so loading, switching and closing must
// all build it here.
std::u16string SlotAlias(int slot) { return u"browse" + Utf8ToUtf16(std::to_string(slot)); }

// Mode 1, details, takes the default, and so would a number outside 0 to 3.
DWORD ListStyleOf(int mode) {
    switch (mode) {
    case 0: return LVS_ICON;
    case 2: return LVS_SMALLICON;
    case 3: return LVS_LIST;
    default: return LVS_REPORT;
    }
}

}  // namespace

// ---- the player ----

BOOL CMciPreviewPlayer::Load(int slot, const std::u16string& path) {
    // The slot's former file is closed first, because MCI refuses to open a second device under an
    // alias in use. If the open then fails, the slot is left marked closed and the other calls
    // pass it by.
    Unload(slot);
    const std::u16string alias = SlotAlias(slot);
    const bool midi = IsMidiFileExtension(FileExtensionOf(path.c_str())) != FALSE;
    // The path goes over as it stands: never inside a command text.
    if (TalvoMciOpenFile(midi ? u"sequencer" : u"waveaudio", path.c_str(), alias.c_str(), m_notify) != 0) return FALSE;
    m_open[size_t(slot)] = TRUE;
    return TRUE;
}

// Playing and stopping do nothing on a slot whose file did not open, so a caller may switch all
// slots without asking which are loaded.
void CMciPreviewPlayer::Switch(int slot, BOOL on) {
    if (!m_open[size_t(slot)]) return;
    if (!on) {
        const std::u16string command = u"stop " + SlotAlias(slot);
        mciSendStringW(command.c_str(), nullptr, 0, nullptr);
        return;
    }
    const std::u16string command = u"play " + SlotAlias(slot) + u" notify";
    // An accepted play is counted because it owes the window one MM_MCINOTIFY. A refused play
    // sends none; counting it would keep the preview from ever being seen as over.
    if (mciSendStringW(command.c_str(), nullptr, 0, m_notify) == 0) ++m_outstanding;
}

// Closing also ends any playing. The open mark makes a second call harmless, and Load relies on
// that when it calls this for a fresh slot.
void CMciPreviewPlayer::Unload(int slot) {
    if (!m_open[size_t(slot)]) return;
    const std::u16string command = u"close " + SlotAlias(slot);
    mciSendStringW(command.c_str(), nullptr, 0, nullptr);
    m_open[size_t(slot)] = FALSE;
}

// ---- the folder pane ----

IMPLEMENT_DYNCREATE(CFolderTreeView, CView)

BEGIN_MESSAGE_MAP(CFolderTreeView, CView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CFolderTreeView::CFolderTreeView() = default;
CFolderTreeView::~CFolderTreeView() = default;

// Returning -1 makes the window's creation fail, and with it the pane. The tree's 100 by 100
// rectangle is a placeholder until the first OnSize; only its top, below the caption strip, is
// meant.
int CFolderTreeView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    m_tree = std::make_unique<COurShellTree>(BrowserFolders());
    if (!m_tree->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_SHOWSELALWAYS, RECT{0, kCaptionHeight, 100, 100}, this,
                        kTreeId))
        return -1;
    // The name is for tools looking for the control: a tree shows no text of its own.
    m_tree->SetWindowText(LoadAppText(kFoldersText));
    return 0;
}

void CFolderTreeView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // Sizing can arrive before the tree exists, hence the tests. A pane lower than the caption
    // gives the tree a height of 0 rather than a negative one.
    if (m_tree && m_tree->GetSafeHwnd()) m_tree->MoveWindow(0, kCaptionHeight, cx, std::max(0, cy - kCaptionHeight));
    // Dragging the splitter sizes this pane without sizing the frame, so the frame is told to lay
    // out its status bar. The message is posted, which lets the sizing under way finish first.
    if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_COMMAND, kLayoutStatus, 0);
}

// Nothing is erased because the tree covers the pane below the caption and OnDraw fills the
// caption strip itself; erasing as well would add flicker.
BOOL CFolderTreeView::OnEraseBkgnd(CDC*) { return TRUE; }

void CFolderTreeView::OnDraw(CDC* pDC) {
    RECT r;
    GetClientRect(&r);
    // Painting is confined to the caption strip; the rest belongs to the tree's own window.
    r.bottom = kCaptionHeight;
    pDC->FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
    // The font is a stock object, so it is not deleted, but the old one must go back before the
    // device context is returned to its owner.
    HGDIOBJ old = ::SelectObject(pDC->m_hDC, GetStockObject(DEFAULT_GUI_FONT));
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    const CString caption = LoadAppText(kFoldersText);
    RECT text{4, 0, r.right, r.bottom};
    DrawTextW(pDC->m_hDC, caption.GetString(), caption.GetLength(), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    ::SelectObject(pDC->m_hDC, old);
}

// Opens the start folder: the user's wave folder, or the home folder when that path is empty or no
// longer a folder. When neither gives a path the tree keeps its present selection.
// CExplorerView::OnInitialUpdate calls this too, once the tree and list are tied together.
void CFolderTreeView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    if (!m_tree) return;
    CString folder;
    if (CFenwirthApp* app = GetFenwirthApp()) folder = app->GetUserPathFolder(kWavFileFolder);
    std::u16string path(folder.GetString());
    if (path.empty() || !CShellFolders::IsFolder(path)) path = GetUserShellPlaces().home;
    if (!path.empty()) m_tree->TunnelTree(path);
}

// ---- the file list ----

IMPLEMENT_DYNCREATE(CExplorerView, CView)

BEGIN_MESSAGE_MAP(CExplorerView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
END_MESSAGE_MAP()

CExplorerView::CExplorerView() : CAppView(33432) {}
CExplorerView::~CExplorerView() = default;

CBaseAppViewFactory* CExplorerView::GetFactory() { return &ExplorerViewFactory(); }

CFenwirthDoc* CExplorerView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

// The cast goes sideways from the frame to its host part, so it gives null under any other kind of
// frame. Callers must test the result.
CExplorerViewHost* CExplorerView::GetBrowser() const { return dynamic_cast<CExplorerViewHost*>(GetParentFrame()); }

// The folder is added only when the browser has one selected, as in "Media Browser - C:\Music";
// otherwise the title is the plain name.
void CExplorerView::GetViewTitle(CString& title) {
    CString t = LoadAppText(kTitleText);
    if (CExplorerViewHost* browser = GetBrowser(); browser && !browser->CurrentFolder().empty()) {
        t += u" - ";
        t += CString(browser->CurrentFolder().c_str());
    }
    title = t;
}

int CExplorerView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    // A browser belongs to a project; it leaves the project's sync mode and modified mark alone.
    if (!GetProjectDocument()) return -1;
    m_list = std::make_unique<COurShellList>(BrowserExtensions());
    if (!m_list->Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, this, kListId)) return -1;
    m_list->SetOwnerView(this);
    m_list->SetWindowText(u"Media Files");
    // MCI notices go to this window, so the handle has to be set before the first file is loaded.
    m_player.SetNotifyWindow(m_hWnd);
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParentFrame())) SetHostFrame(frame);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

// The preview is stopped and the view unregistered while its window still exists, with the base
// class's handler after them. StopPreview switches the slots off without unloading them, so
// UnloadAll is still needed at the end.
void CExplorerView::OnDestroy() {
    StopPreview();
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    CView::OnDestroy();
    m_slots.UnloadAll();
}

void CExplorerView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    if (m_list && m_list->GetSafeHwnd()) m_list->MoveWindow(0, 0, cx, cy);
}

// Ties the two panes together. Tree and list are made known to each other, and the list gets the
// status bar, before the tree is refreshed. The pane's own OnInitialUpdate comes last because it
// opens the start folder, and by then the tree has a list to show it in. Without both panes
// nothing is tied.
void CExplorerView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    CExplorerViewHost* browser = GetBrowser();
    CFolderTreeView* pane = browser ? browser->GetFolderPane() : nullptr;
    if (!pane || !pane->GetTree() || !m_list) return;
    pane->GetTree()->AssociateList(m_list.get());
    pane->GetTree()->SetOwnerFrame(dynamic_cast<CFrameWnd*>(GetParentFrame()));
    m_list->AssociateTree(pane->GetTree());
    m_list->SetStatusBar(&browser->GetStatusBar());
    pane->GetTree()->Refresh(FALSE);
    pane->OnInitialUpdate();
}

// Walks the selection from -1 until the list answers a negative index, and keeps the paths in list
// order. Selected folders are left out, so the result can be empty while something is selected.
std::vector<std::u16string> CExplorerView::SelectedFiles() const {
    std::vector<std::u16string> files;
    if (!m_list) return files;
    std::u16string path;
    for (int item = m_list->GetNextSelectedPath(-1, path); item >= 0; item = m_list->GetNextSelectedPath(item, path)) {
        BOOL folder = FALSE;
        if (m_list->GetItemPath(item, path, &folder) && !folder) files.push_back(path);
    }
    return files;
}

// A preview counts as running when at least one slot is prepared and at least one play was
// accepted. If files were prepared but none would play, all slots are switched off again. With no
// file selected Prepare is skipped, and the answer rests on the slots as they already stand.
BOOL CExplorerView::PreviewSelected() {
    const std::vector<std::u16string> files = SelectedFiles();
    if (!files.empty()) m_slots.Prepare(files);
    m_previewing = m_slots.PreparedCount() > 0 && m_player.Outstanding() > 0;
    if (!m_previewing) m_slots.SwitchAllOff();
    return m_previewing;
}

// May be called when nothing plays: switching off and clearing the flag can be repeated. The slots
// are not unloaded here.
BOOL CExplorerView::StopPreview() {
    m_slots.SwitchAllOff();
    m_previewing = FALSE;
    return TRUE;
}

// Follows the selection. Without auto-preview, a changed selection ends a running preview and
// starts none; with it, the new files take over. The paths passed in are ignored, and the
// selection is read again without its folders.
void CExplorerView::OnChosenFilesChanged(const std::vector<std::u16string>&) {
    CExplorerViewHost* browser = GetBrowser();
    const BOOL autoPreview = browser && browser->IsAutoPreview();
    if (!m_previewing && !autoPreview) return;
    const std::vector<std::u16string> files = SelectedFiles();
    // The list may report a change that leaves the same files chosen; without this test such a
    // report would stop or restart the sound.
    if (!m_slots.DiffersFrom(files)) return;
    if (!autoPreview) {
        StopPreview();
        return;
    }
    if (m_previewing) {
        // With a preview running the slots are prepared anew in place, and a selection that yields
        // no prepared file, such as a lone folder, ends it.
        if (m_slots.Prepare(files) == 0) StopPreview();
    } else {
        PreviewSelected();
    }
}

// The current track's display index, 0 when the project has no such track.
static LONG CurrentTrackIndex(CFenwirthDoc* doc) {
    const LONG id = doc->GetCurrentTrack();
    const LONG index = doc->HasTrack(id) ? doc->TrackIdToIndex(id) : -1;
    return index < 0 ? 0 : index;
}

// A double-clicked wave goes in on the current track at the Now time, as one undo step.
void CExplorerView::InsertAudioFile(const std::u16string& path, BOOL invertTimestampOption) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFenwirthApp* app = GetFenwirthApp();
    if (!seq || !app) return;
    CTransportCommands* transport = app->TransportCommands();
    if (transport && transport->IsPlaying()) StopPreview();
    BOOL useTimeStamp = app->Options().useBwfTimestamps;
    // The caller's flag flips the program's option for this one insertion: option on and flag set
    // gives off, option off and flag set gives on.
    if (invertTimestampOption) useTimeStamp = !useTimeStamp;
    CXTime now;
    seq->GetNowTime(&now);
    // The nothrow form gives null when memory runs out, so the user gets a message instead of an
    // exception leaving the handler.
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kInsertUndoName));
    if (!group) {
        app->WarningBoxById(kNoMemoryText, 0);
        return;
    }
    IAudConfig* config = AudConfigOf(doc->GetAudioEngine());
    if (!config) return;
    LONG bits = 0;
    // A failed call may have left anything in bits, so it is put back to 0 before the import gets
    // it.
    if (FAILED(config->GetImportBitDepth(&bits))) bits = 0;
    config->Release();
    // The pause lasts to the end of the function, so it spans the import, the undo entry, a revert
    // and the message boxes. Being declared after group, it ends before group is destroyed.
    CDocEditPause pause(seq, CDocEditPause::kNotify);
    LONG index = CurrentTrackIndex(doc);
    AudioImportFades fades;
    fades.fadeInCurve = app->DefaultFades().first;
    fades.fadeOutCurve = app->DefaultFades().second;
    fades.autoCrossfade = app->Options().autoCrossfade;
    fades.crossOutCurve = app->DefaultFades().crossFirst;
    fades.crossInCurve = app->DefaultFades().crossSecond;
    CString error, warning;
    BOOL imported;
    {
        // The inner braces end this object's life right after the import, before the undo history
        // is touched or a message box opens.
        CImportCopySetting copy(doc->GetAudioEngine(), app->Options().alwaysCopyAudio);
        imported = ImportAudioFile(group.get(), seq, doc, &index, &now, useTimeStamp, bits, path.c_str(), TRUE, &error,
                                   &warning, &fades, &app->AudioImport());
    }
    // Add is tried just for an import that succeeded. Ownership of the group passes to the history
    // once Add accepts it, hence release afterwards; releasing sooner would leak the group on a
    // refusal.
    if (imported && doc->GetUndoHistory().Add(group.get())) {
        group.release();
        doc->SetModifiedFlag(TRUE);
        if (!warning.IsEmpty()) AfxMessageBox(warning, MB_ICONEXCLAMATION);
        return;
    }
    // Reached when the import failed or the history refused the step. Whatever the group had
    // recorded is taken back, and unique_ptr then frees it. A refusal by the history may leave
    // error empty, and then no message appears.
    group->Revert();
    if (!error.IsEmpty()) AfxMessageBox(error, MB_ICONEXCLAMATION);
}

// A double-clicked MIDI file is read into the project at the Now time on the current track.
void CExplorerView::InsertMidiFile(const std::u16string& path) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return;
    // The RIFF form is told from the plain one by the extension alone, without regard to case; the
    // file's contents are not looked at.
    const BOOL riff = _wcsicmp(FileExtensionOf(path.c_str()), LoadAppText(kRiffMidiExtension).GetString()) == 0;
    ImportMidiFile(doc, path.c_str(), seq->GetNowTime(), doc->GetCurrentTrack(), riff);
}

LRESULT CExplorerView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_MCINOTIFY) {
        // The notice is counted even when no preview is running. A stopped play can still send its
        // notice later, and leaving it uncounted would keep the next preview from reaching zero.
        m_player.NoticeCame();
        // Every file played to its end (or was stopped): the preview is over.
        if (m_previewing && m_player.Outstanding() == 0) StopPreview();
        return 0;
    }
    return CView::WindowProc(message, wParam, lParam);
}

// Fills just the record, so the slot ids go out as -1. A write error still answers TRUE; FALSE
// means that the view has no browser frame and nothing was written.
BOOL CExplorerView::SaveState(CFile* file, int) {
    CExplorerViewHost* browser = GetBrowser();
    if (!browser) return FALSE;
    ExplorerBlock block;
    block.record = browser->MakeRecord(this);
    const std::vector<BYTE> bytes = PutExplorerBlock(block);
    try {
        file->Write(bytes.data(), UINT(bytes.size()));
    } catch (...) {
        // A file error ends the writing quietly.
    }
    return TRUE;
}

BOOL CExplorerView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    // A missing or foreign block type is no failure: it is passed over with TRUE and nothing is
    // read from the file.
    if (!blockType || (*blockType != kExplorerType && *blockType != kOldExplorerType)) return TRUE;
    CExplorerViewHost* browser = GetBrowser();
    ExplorerBlock block;
    BOOL read = FALSE;
    try {
        // The type decides the layout: the present id reads as current, the other one as the older
        // record. An exception from the file counts as a failed read.
        read = ReadExplorerBlock(file, *blockType == kExplorerType, size, &block);
    } catch (...) {
        read = FALSE;
    }
    if (!read || !browser) return FALSE;
    // The slot ids that were read are not applied; the record alone goes to the browser.
    browser->ApplyRecord(this, block.record, mode);
    return TRUE;
}

// ---- the browser's two panes ----

CFolderTreeView* CExplorerViewHost::GetFolderPane() const {
    // m_panes is set once both panes exist, so during creation this answers null instead of asking
    // the splitter for a pane it lacks. GetFileView works the same way.
    return m_panes ? dynamic_cast<CFolderTreeView*>(m_splitter.GetPane(0, 0)) : nullptr;
}

CExplorerView* CExplorerViewHost::GetFileView() const {
    return m_panes ? dynamic_cast<CExplorerView*>(m_splitter.GetPane(0, 1)) : nullptr;
}

std::u16string CExplorerViewHost::CurrentFolder() const {
    CFolderTreeView* pane = GetFolderPane();
    return pane && pane->GetTree() ? pane->GetTree()->GetSelectedFolder() : std::u16string();
}

// Builds the status bar, the keys and the splitter with its two views inside the frame. A FALSE
// from here makes the frame's creation fail. The keys are the exception: a table that cannot be
// loaded leaves m_accel null, and TranslateKeys then declines.
BOOL CExplorerViewHost::CreatePanes(CCreateContext* context) {
    CFrameWnd* frame = HostFrame();
    static const UINT indicators[] = {ID_SEPARATOR};
    if (!m_status.Create(frame) || !m_status.SetIndicators(indicators, 1)) return FALSE;
    m_accel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(130));
    if (!m_splitter.CreateStatic(frame, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) return FALSE;
    if (!m_splitter.CreateView(0, 0, RUNTIME_CLASS(CFolderTreeView), SIZE{200, 100}, context)) return FALSE;
    // The view class named in the context goes into the right-hand pane; CExplorerView stands in
    // when there is no context or it names none.
    CRuntimeClass* list = context && context->m_pNewViewClass ? context->m_pNewViewClass : RUNTIME_CLASS(CExplorerView);
    if (!m_splitter.CreateView(0, 1, list, SIZE{100, 100}, context)) return FALSE;
    m_splitter.SetColumnInfo(0, m_folderWidth, 0);
    // This must come before SetActiveView, since GetFileView answers null until it is set.
    m_panes = TRUE;
    frame->SetActiveView(GetFileView());
    return TRUE;
}

void CExplorerViewHost::LayoutStatus() {
    // The frame is sized while it is still being created, before the status bar has a window.
    if (!m_status.GetSafeHwnd()) return;
    CRect r;
    HostFrame()->GetClientRect(&r);
    m_status.SetPaneInfo(0, ID_SEPARATOR, SBPS_STRETCH | SBPS_NOBORDERS, r.Width());
}

void CExplorerViewHost::ShowFolderPane(BOOL show) {
    // Nothing is done when the pane is already as asked. Going on with a hidden pane would store
    // its zero width, raised to 20, over the width to come back to.
    if (!m_panes || show == !m_folderHidden) return;
    int width = 0, least = 0;
    m_splitter.GetColumnInfo(0, width, least);
    // The width is read before the column is closed, and kept at 20 or more so that the pane can
    // be seen when it returns. A pane of 240 comes back at 240, one dragged down to 5 comes back
    // at 20.
    if (!show) m_folderWidth = std::max(width, 20);
    m_splitter.SetColumnInfo(0, show ? m_folderWidth : 0, 0);
    if (CFolderTreeView* pane = GetFolderPane()) pane->ShowWindow(show ? SW_SHOW : SW_HIDE);
    m_folderHidden = !show;
    m_splitter.RecalcLayout();
    LayoutStatus();
}

// Numbers outside 0 to 3 are ignored, and they must be, because the cycle command uses m_listMode
// as an index into a table of four. The mode is kept even when the list has no window yet, so it
// still reaches the saved record.
void CExplorerViewHost::SetListMode(int mode) {
    if (mode < 0 || mode > 3) return;
    m_listMode = mode;
    CExplorerView* view = GetFileView();
    if (view && view->GetList() && view->GetList()->GetSafeHwnd())
        view->GetList()->ModifyStyle(LVS_TYPEMASK, ListStyleOf(mode));
}

ExplorerRecord CExplorerViewHost::MakeRecord(CBaseAppView* view) const {
    ExplorerRecord r;
    ViewPlacements& kept = BrowserPlacements();
    // The call is handed both shared placements, so the record also carries the one for the state
    // the frame is not in now, as an earlier browser may have left it.
    r.wasDocked = RememberDockPlacement(AppViewWnd(view), view->GetHostFrame(), &kept.undocked, &kept.docked);
    r.undocked = kept.undocked;
    r.docked = kept.docked;
    r.folderPaneHidden = m_folderHidden;
    r.listMode = m_listMode;
    r.autoPreview = m_autoPreview;
    r.outputIndex = 0;
    // While the pane is hidden its column is closed, so the remembered width is saved. Otherwise
    // the splitter is asked, since the user may have dragged the bar. The cast is there because
    // GetColumnInfo is not const.
    int width = m_folderWidth, least = 0;
    if (m_panes && !m_folderHidden) const_cast<CSplitterWnd&>(m_splitter).GetColumnInfo(0, width, least);
    r.folderColumnWidth = width;
    r.folder = CurrentFolder();
    return r;
}

// Puts a saved record on the browser: the placements first, then column width, pane, list mode,
// auto-preview and folder. The width has to precede ShowFolderPane, which opens a hidden pane at
// m_folderWidth.
void CExplorerViewHost::ApplyRecord(CBaseAppView* view, const ExplorerRecord& r, int mode) {
    ViewPlacements p{r.undocked, r.docked, r.wasDocked};
    ApplyViewPlacements(view, p, mode);
    BrowserPlacements().undocked = r.undocked;
    BrowserPlacements().docked = r.docked;
    if (r.folderColumnWidth > 0 && m_panes) {
        // A width of 0 or less keeps the present one, and 5000 is cut to 4000. A hidden pane just
        // remembers the number.
        m_folderWidth = std::min<LONG>(r.folderColumnWidth, 4000);
        if (!m_folderHidden) {
            m_splitter.SetColumnInfo(0, m_folderWidth, 0);
            // The layout is redone at once because ShowFolderPane, if it hides the pane next,
            // reads the width back from the splitter.
            m_splitter.RecalcLayout();
        }
    }
    ShowFolderPane(!r.folderPaneHidden);
    SetListMode(r.listMode);
    m_autoPreview = r.autoPreview;
    CFolderTreeView* pane = GetFolderPane();
    // The tree moves only to a folder that differs from the present one, ignoring case, and that
    // still exists. One deleted since the save leaves the selection where it was.
    if (pane && pane->GetTree() && !r.folder.empty() && _wcsicmp(r.folder.c_str(), CurrentFolder().c_str()) != 0 &&
        CShellFolders::IsFolder(r.folder))
        pane->GetTree()->TunnelTree(r.folder);
    LayoutStatus();
}

// "Media Browser - <folder>", followed as the tree's folder changes.
void CExplorerViewHost::UpdateTitle(BOOL) {
    CExplorerView* view = GetFileView();
    if (!view) return;
    CString title;
    view->GetViewTitle(title);
    HostFrame()->SetWindowText(title);
}

// Keys that match the table become commands sent to the frame, so they arrive in HostCommand just
// as a menu choice does. Messages outside the key range are declined, and the frame's base class
// then gets its turn.
BOOL CExplorerViewHost::TranslateKeys(MSG* msg) {
    if (!m_accel || !msg || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    return TranslateAcceleratorW(HostFrame()->GetSafeHwnd(), m_accel, msg) ? TRUE : FALSE;
}

// Serves both the carrying out of a command and the question of how its button or menu item should
// look; ui is set in the second case. Each case must keep its action off the ui path, or merely
// drawing a menu would run it. TRUE ends the routing, and any other notification code is left to
// the base class.
BOOL CExplorerViewHost::HostCommand(UINT id, int code, void* extra) {
    CExplorerView* view = GetFileView();
    CCmdUI* ui = code == CN_UPDATE_COMMAND_UI ? static_cast<CCmdUI*>(extra) : nullptr;
    if (code != CN_COMMAND && !ui) return FALSE;
    switch (id) {
    case kToggleFolderPane:
        // The item is checked while the pane is shown. Passing m_folderHidden as the wish to show
        // turns the present state round.
        if (ui) ui->SetCheck(!m_folderHidden);
        else ShowFolderPane(m_folderHidden);
        return TRUE;
    case kCycleMode:
        if (!ui) {
            static const int next[4] = {2, 0, 3, 1};  // large → small → list → details → large
            SetListMode(next[m_listMode]);
        }
        return TRUE;
    case kSmallIcons:
    case kLargeIcons:
    case kListMode:
    case kDetails: {
        const int mode = id == kSmallIcons ? 2 : id == kLargeIcons ? 0 : id == kListMode ? 3 : 1;
        if (ui) ui->SetRadio(m_listMode == mode);
        else SetListMode(mode);
        return TRUE;
    }
    case kParentFolder:
        if (!ui)
            if (CFolderTreeView* pane = GetFolderPane(); pane && pane->GetTree()) pane->GetTree()->GoUp();
        return TRUE;
    case kRefresh:
        if (!ui && view && view->GetList()) {
            // The folder is noted before the tree is rebuilt, because the rebuilding may lose the
            // selection it is read from. The tree is then led back to it. Without a tree the list
            // is filled from the folder directly.
            const std::u16string folder = CurrentFolder();
            if (CFolderTreeView* pane = GetFolderPane(); pane && pane->GetTree()) {
                pane->GetTree()->Refresh(TRUE);
                if (!folder.empty()) pane->GetTree()->TunnelTree(folder);
            } else {
                view->GetList()->FillListView(folder);
            }
        }
        return TRUE;
    case CExplorerView::kPreviewCommand:
        // The check follows m_previewing, so it goes out by itself when the last notice ends the
        // preview.
        if (ui) ui->SetCheck(view && view->IsPreviewing());
        else if (view) view->PreviewSelected();
        return TRUE;
    case CExplorerView::kStopPreviewCommand:
        if (!ui && view) view->StopPreview();
        return TRUE;
    case CExplorerView::kTogglePreviewCommand:
        if (!ui && view) {
            if (view->IsPreviewing()) view->StopPreview();
            else view->PreviewSelected();
        }
        return TRUE;
    case CExplorerView::kAutoPreviewCommand:
        if (ui) ui->SetCheck(m_autoPreview);
        else {
            // A running preview is stopped whichever way the setting turns. Switching it on starts
            // no sound by itself; the next change of selection does.
            if (view) view->StopPreview();
            m_autoPreview = !m_autoPreview;
        }
        return TRUE;
    case kLayoutStatus:
        // The folder pane posts this command whenever it is sized.
        if (!ui) LayoutStatus();
        return TRUE;
    default:
        return FALSE;
    }
}

// ---- the two frames ----

#define EXPLORER_HOST_FRAME_MAP(cls, base)                                            \
    BEGIN_MESSAGE_MAP(cls, base)                                                      \
        ON_WM_SIZE()                                                                  \
    END_MESSAGE_MAP()                                                                 \
    BOOL cls::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreatePanes(context); } \
    BOOL cls::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {    \
        if (!info && HostCommand(id, code, extra)) return TRUE;                       \
        return base::OnCmdMsg(id, code, extra, info);                                 \
    }                                                                                 \
    void cls::OnSize(UINT type, int cx, int cy) {                                     \
        base::OnSize(type, cx, cy);                                                   \
        LayoutStatus();                                                               \
    }                                                                                 \
    BOOL cls::PreTranslateMessage(MSG* msg) { return TranslateKeys(msg) || base::PreTranslateMessage(msg); } \
    void cls::OnUpdateFrameTitle(BOOL addToTitle) { UpdateTitle(addToTitle); }

// In the handlers made by the macro, a command goes to HostCommand before the base class. When
// info is given, MFC is asking who would handle the command rather than running it, so HostCommand
// is passed over.
IMPLEMENT_DYNCREATE(CExplorerViewMDIFrame, CChildFrame)
EXPLORER_HOST_FRAME_MAP(CExplorerViewMDIFrame, CChildFrame)

CExplorerViewMDIFrame::CExplorerViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    // Both frame kinds give the same dock position, which is also the factory's default host, so a
    // floating browser and a docked one share one docking place.
    SetDockPosition(&kExplorerDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(kTitleText));
}

// Asks for the view to be moved to the floating host at the given rectangle. The registry key is
// null when there is no application object.
void CExplorerViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&ExplorerViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CExplorerViewFloatingFrame, CFloatingFrame)
EXPLORER_HOST_FRAME_MAP(CExplorerViewFloatingFrame, CFloatingFrame)

CExplorerViewFloatingFrame::CExplorerViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&kExplorerDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(kTitleText));
}

// ---- factory ----

void CExplorerViewFactory::GetViewType(GUID* out) { *out = kExplorerType; }

// A null host stands for the preferred one. The floating host alone gets the floating frame; any
// other id, known or not, gets the MDI child.
CRuntimeClass* CExplorerViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CExplorerViewFloatingFrame) : RUNTIME_CLASS(CExplorerViewMDIFrame);
}

CRuntimeClass* CExplorerViewFactory::GetViewClass() { return RUNTIME_CLASS(CExplorerView); }

void CExplorerViewFactory::GetDefaultHost(GUID* out) { *out = kExplorerDockPosition; }

// The older type is accepted whatever its size, since ReadExplorerBlock turns down one with fewer
// than 68 bytes. Other types and sizes are judged by the base class.
BOOL CExplorerViewFactory::SupportsStateBlock(const GUID* type, DWORD size) {
    return (type && *type == kOldExplorerType) || CAppViewFactory::SupportsStateBlock(type, size);
}

// One factory serves the whole program. It is made on the first call and lives until exit, so the
// pointers handed out by the view lookup stay good.
CExplorerViewFactory& ExplorerViewFactory() {
    static CExplorerViewFactory factory;
    return factory;
}
