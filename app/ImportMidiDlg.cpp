/*
 * Lets the user choose and preview a MIDI file, then pastes it into the project.
 * PromptImportMidiFile runs the dialog and turns the now time and current track into the position
 * and display index that ImportMidiFile takes. The file is loaded into a clipboard holder as a
 * project of its own, which is swapped with the program's holder for the time of the paste. In the
 * dialog, m_playing stands for an open preview device: Play sets it, and the device's notice or
 * the window's end leads to EndPreview, which closes the device.
 */
#include "app/ImportMidiDlg.h"

#include <vector>

#include "app/AppOptions.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/MidiFileInfo.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/Paste.h"
#include "foundation/ResString.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/mfc/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/mm/Mci.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Path.h"
#include "platform/win/Resource.h"

namespace {

enum : UINT { kMidiFilesFilter = 17576, kTitle = 17578, kFormatText = 18462, kNotMidi = 18459, kNotRiffMidi = 16249,
              kPlayText = 16438, kStopText = 16833, kCannotPlay = 16934 };
constexpr DWORD kDialogFlags = 0x880844;
constexpr int kFocusTarget = 1120;
constexpr DWORD kHelpContext = 0x20000 + kImportMidiTemplate;
constexpr UINT kHelpAsContext = 1;
// The project readers' answer for a file read whole.
constexpr LONG kFileOk = 22;

// GetWindowRect answers in screen coordinates; mapping both corners gives the parent's client
// coordinates, which SetWindowPos expects for a child window.
RECT RectIn(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The resource text separates its parts with '^' where the file dialog class takes '|':
// "MIDI^*.mid^^" becomes "MIDI|*.mid||".
CString DialogFilter() {
    CString filter = LoadAppText(kMidiFilesFilter);
    filter.Replace(u'^', u'|');
    return filter;
}

}  // namespace

CImportMidiDlg::CImportMidiDlg(CFenwirthDoc* document, LPCWSTR fileName, CWnd* parent)
    : CFileDialogEx(TRUE, CString(GetMidiExt1()).Mid(1).GetString(), fileName, kDialogFlags, DialogFilter().GetString(),
                    parent),
      m_document(document) {
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kImportMidiTemplate);
    m_ofn.nFilterIndex = 1;
    // m_ofn stores bare pointers, so the title and the folder are kept in members that live as
    // long as the dialog. Local strings would be gone before DoModal reads them.
    m_title = LoadAppText(kTitle);
    m_ofn.lpstrTitle = m_title.GetString();
    if (CFenwirthApp* app = GetFenwirthApp()) m_folder = app->GetUserPathCurrent(kWrkFolder);
    m_ofn.lpstrInitialDir = m_folder.IsEmpty() ? nullptr : m_folder.GetString();
    m_nIDHelp = kImportMidiTemplate;
}

BOOL CImportMidiDlg::RefreshMidiInfo(HWND child, LPCWSTR path) {
    MidiFileInfo info;
    HWND record = ::GetDlgItem(child, kImportMidiRecord);
    // The track count is emptied and the record line hidden as well, so that nothing of the file
    // chosen before stays beside the error text.
    if (!ReadMidiFileInfo(path, &info)) {
        ::SetDlgItemTextW(child, kImportMidiFormat, LoadResString(GetMidiFileKind(path) == 2 ? kNotRiffMidi : kNotMidi));
        ::SetDlgItemTextW(child, kImportMidiTracks, u"");
        if (record) ::ShowWindow(record, SW_HIDE);
        return FALSE;
    }
    CString text;
    text.Format(kFormatText, int(info.format));
    ::SetDlgItemTextW(child, kImportMidiFormat, text.GetString());
    text.Format(u"%d", int(info.trackCount));
    ::SetDlgItemTextW(child, kImportMidiTracks, text.GetString());
    if (record) {
        if (info.hasSeqRecord) {
            ::SetWindowTextW(record, MidiSeqRecordText(info).GetString());
            ::ShowWindow(record, SW_SHOW);
        } else {
            ::ShowWindow(record, SW_HIDE);
        }
    }
    return TRUE;
}

void CImportMidiDlg::OnInitDone() {
    CFileDialogEx::OnInitDone();
    if (HWND record = ::GetDlgItem(m_hWnd, kImportMidiRecord)) ::ShowWindow(record, SW_HIDE);
    // The template is a child inside the system dialog, so the window to centre is its parent.
    if (HWND frame = ::GetParent(m_hWnd)) CenterWindowOnScreen(frame);
    Layout();
}

// The child fills the system dialog; Play and Help stand under OK; the template's controls move
// so that its leftmost label lines up with the file-name label.
void CImportMidiDlg::Layout() {
    HWND frame = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!frame) return;
    RECT client{};
    ::GetClientRect(frame, &client);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (HWND ok = ::GetDlgItem(frame, IDOK)) {
        const RECT okRect = RectIn(m_hWnd, ok);
        // Only the left edge is taken from OK; each button keeps its own top and size.
        for (int id : {kImportMidiPlay, kImportMidiHelp}) {
            HWND button = ::GetDlgItem(m_hWnd, id);
            if (!button) continue;
            const RECT r = RectIn(m_hWnd, button);
            ::SetWindowPos(button, nullptr, okRect.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    CWnd* label = GetFileNameLabel();
    if (!GetFileNameBox() || !label) return;
    const LONG target = RectIn(m_hWnd, label->m_hWnd).left;
    bool any = false;
    LONG leftmost = 0;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // A template item numbered -1, as plain labels usually are, has the id 0xFFFF; only such
        // items are measured for the left edge.
        if (::GetDlgCtrlID(child) != 0xFFFF) continue;
        const LONG left = RectIn(m_hWnd, child).left;
        if (!any || left < leftmost) leftmost = left;
        any = true;
    }
    // With the file-name label at 80 and the leftmost template label at 12, everything moves by
    // 68. The next layout finds both at 80 and a shift of 0, so repeated WM_SIZE messages do not
    // push the controls further.
    const LONG shift = any ? target - leftmost : 0;
    if (shift == 0) return;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(child);
        if (id == kImportMidiPlay || id == kImportMidiHelp) continue;  // they stay under OK
        const RECT r = RectIn(m_hWnd, child);
        ::SetWindowPos(child, nullptr, r.left + shift, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CImportMidiDlg::OnFileNameChange() {
    CFileDialogEx::OnFileNameChange();
    RefreshMidiInfo(m_hWnd, AskDialog(CDM_GETFILEPATH).GetString());
}

void CImportMidiDlg::OnTypeChange() {
    CFileDialogEx::OnTypeChange();
    const CString path = AskDialog(CDM_GETFILEPATH);
    RefreshMidiInfo(m_hWnd, path.GetString());
    m_kind = GetMidiFileKind(path.GetString());
    // The preview is offered for kind 1 alone; a RIFF file can be imported but not played here.
    if (HWND play = ::GetDlgItem(m_hWnd, kImportMidiPlay)) ::EnableWindow(play, m_kind == 1);
}

BOOL CImportMidiDlg::OnFileNameOK() {
    // OnFileNameChange does not update m_kind, so the kind is taken again from the final name.
    // PromptImportMidiFile reads it after the dialog has closed and picks the loader's RIFF check
    // by it.
    m_kind = GetMidiFileKind(AskDialog(CDM_GETFILEPATH).GetString());
    return CFileDialogEx::OnFileNameOK();
}

// The button is a toggle: the first click opens the device and plays, the next one only asks it to
// stop. The button's text and m_playing change back in EndPreview, not here.
void CImportMidiDlg::Play() {
    const CString path = AskDialog(CDM_GETFILEPATH);
    HWND frame = ::GetParent(m_hWnd);
    if (HWND focus = frame ? ::GetDlgItem(frame, kFocusTarget) : nullptr) ::SetFocus(focus);
    if (m_playing) {
        // The notice that follows ends the preview.
        mciSendStringW(u"stop seq notify", nullptr, 0, m_hWnd);
    } else {
        // Set before the device starts, because EndPreview ignores a notice that arrives while
        // m_playing is FALSE. The failure branch takes it back.
        m_playing = TRUE;
        ::SetDlgItemTextW(m_hWnd, kImportMidiPlay, LoadResString(kStopText));
        // The path goes to the device as it stands, never into a command text.
        if (TalvoMciOpenFile(u"sequencer", path.GetString(), u"seq", m_hWnd) != 0 ||
            mciSendStringW(u"play seq notify", nullptr, 0, m_hWnd) != 0) {
            if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBoxById(kCannotPlay, 0);
            // The open may have succeeded and only the play failed, so the alias is closed in
            // either case; if nothing was open, the error is ignored.
            mciSendStringW(u"close seq", nullptr, 0, nullptr);
            ::SetDlgItemTextW(m_hWnd, kImportMidiPlay, LoadResString(kPlayText));
            m_playing = FALSE;
        }
    }
    if (HWND focus = frame ? ::GetDlgItem(frame, kFocusTarget) : nullptr) ::SetFocus(focus);
}

void CImportMidiDlg::EndPreview() {
    // Both the notice and WM_DESTROY come here; the first call closes the device and a later one
    // does nothing.
    if (!m_playing) return;
    m_playing = FALSE;
    mciSendStringW(u"close seq", nullptr, 0, nullptr);
    if (m_hWnd) ::SetDlgItemTextW(m_hWnd, kImportMidiPlay, LoadResString(kPlayText));
}

BOOL CImportMidiDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kImportMidiPlay) {
        Play();
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kImportMidiHelp) {
        if (CFenwirthApp* app = GetFenwirthApp()) app->WinHelpInternal(kHelpContext, kHelpAsContext);
        return TRUE;
    }
    return CFileDialogEx::OnCommand(wParam, lParam);
}

LRESULT CImportMidiDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The notice's code is not looked at: the end of the file, a stop and a failure all end the
    // preview alike.
    if (message == MM_MCINOTIFY) {
        EndPreview();
        return 0;
    }
    // However the dialog ends, the device is closed with it.
    if (message == WM_DESTROY) EndPreview();
    const LRESULT result = CFileDialogEx::WindowProc(message, wParam, lParam);
    // Layout resizes this same window and can so cause another WM_SIZE. That nested call finds the
    // size already right, and the chain ends.
    if (message == WM_SIZE) Layout();
    return result;
}

namespace {

// The holder is emptied before anything can fail, so its former content is gone even when the path
// is null or the file cannot be opened. The target document lends only its services; its project
// is not changed by the load.
BOOL LoadIntoHolder(CClipboardHolder& holder, LPCWSTR path, CFenwirthDoc* document, BOOL secondKind) {
    holder.Reset();
    CSeq* target = document ? document->GetSeq() : nullptr;
    if (!path || !target) return FALSE;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return FALSE;
    // The second kind is a RIFF file around the MIDI data.
    if (secondKind) {
        char riff[4] = {};
        // A file shorter than four bytes is refused too. The check moves the file position, so it
        // is set back for LoadFile to read from the first byte.
        if (file.Read(riff, 4) != 4 || riff[0] != 'R' || riff[1] != 'I' || riff[2] != 'F' || riff[3] != 'F') return FALSE;
        file.SeekToBegin();
    }
    if (!holder.Init(nullptr, target->GetServices())) return FALSE;
    CSeq* project = holder.GetProject();
    project->SetReady(TRUE);
    // The order in this test matters: the content's end can be measured only once the file is
    // loaded, and a failed load skips SetRange.
    if (project->LoadFile(&file, path, FALSE) != kFileOk || !holder.SetRange(0, GetProjectContentEnd(project))) {
        holder.Reset();
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// This loads straight into the program's holder and so replaces what the user copied, unlike
// ImportMidiFile.
BOOL LoadClipboardFile(LPCWSTR path, CFenwirthDoc* document) {
    return LoadIntoHolder(GetClipboardHolder(), path, document, FALSE);
}

BOOL LoadClipboardFileKind2(LPCWSTR path, CFenwirthDoc* document) {
    return LoadIntoHolder(GetClipboardHolder(), path, document, TRUE);
}

BOOL ImportMidiFile(CFenwirthDoc* document, LPCWSTR path, LONGLONG position, LONG track, BOOL secondKind) {
    CSeq* project = document ? document->GetSeq() : nullptr;
    if (!project) return FALSE;
    // Read into a holder of its own, then swapped in for the paste: what the user copied stays.
    CClipboardHolder file;
    // A file that does not load returns here, before the swap, so neither the clipboard nor the
    // project has been touched.
    if (!LoadIntoHolder(file, path, document, secondKind)) return FALSE;
    PasteOptions options;
    options.pasteTime = position;
    // With four tracks, index 3 gives the last track's id, while 4 or -1 gives -1, which asks the
    // paste for new tracks.
    options.startTrackId = track >= 0 && track < project->GetTrackCount(FALSE) ? project->TrackIndexToId(track) : -1;
    // The file's tempo map, meters and markers are not the project's.
    options.tempos = options.meters = options.markers = FALSE;
    options.otherProject = TRUE;
    options.linkRepetitions = FALSE;
    CClipboardHolder& holder = GetClipboardHolder();
    // The two swaps are a pair and no return may come between them. After the second one the
    // program's holder has its old content again, and the imported project goes away with the
    // local holder.
    holder.Swap(file);
    const BOOL pasted = document->RunPaste(options);
    holder.Swap(file);
    return pasted;
}

void PromptImportMidiFile(CFenwirthDoc* document) {
    CImportMidiDlg dialog(document);
    if (dialog.DoModal() != IDOK) return;
    const CString path = dialog.GetPathName();
    // The folder is remembered once the user has pressed OK, whether or not the import then
    // succeeds.
    if (CFenwirthApp* app = GetFenwirthApp()) app->SetUserPathCurrent(kWrkFolder, dialog.GetFolderPath());
    CSeq* project = document ? document->GetSeq() : nullptr;
    if (!project) return;
    LONG ticks = 0;
    project->GetNowTicks(&ticks);
    const LONG current = document->GetCurrentTrack();
    // The index is asked only for an id the project has; without a valid current track the paste
    // starts at the first one, index 0.
    const LONG index = current >= 0 && project->HasTrackId(current) ? project->TrackIdToIndex(current) : 0;
    // The ticks are widened before the multiplication, so the fixed-point position is computed in
    // 64 bits and cannot overflow a LONG.
    ImportMidiFile(document, path.GetString(), LONGLONG(ticks) * xtime::kFixedPerTick, index, dialog.GetKind() == 2);
}
