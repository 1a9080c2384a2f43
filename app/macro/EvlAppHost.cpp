/*
 * Connects the macro interpreter to the running program. RunEvlFile finds and reads a macro file,
 * decodes it and hands the text to RunEvlTextOn, which builds a host and, if there is a project, a
 * document wrapper on the stack for that one run. The interpreter then calls back through these
 * two objects for warnings, prompts, menu commands, MIDI and the time and selection of the
 * project. Macros count in whole ticks, while the selection and the set-time call take 16.16 fixed
 * point, so values are converted at this border. One flag makes the start-up macro a single
 * attempt per program run.
 */
#include "app/macro/EvlAppHost.h"

#include <cstdio>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "app/AppOptions.h"
#include "app/CanDoCmdUI.h"
#include "app/FenwirthApp.h"
#include "app/SinglePropDlg.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/ResString.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropTime.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Dialog.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/MidiOutUse.h"
#include "platform/user/CommDlg.h"
#include "platform/win/File.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"

namespace {

constexpr UINT kIdsFilter = 16701, kIdsDefaultExt = 16721, kIdsFileSize = 16587, kIdsNoMemory = 17146,
              kIdsNotText = 17004;

// Rounds a 16.16 tick value to the nearest whole tick, halves upwards: 0x1E08000 (480.5) plus
// 0x8000 is 0x1E10000, which shifts down to 481. Zero and negative times give 0, so the result
// fits the unsigned type of the macro interface.
DWORD Whole(LONGLONG fixed) { return fixed <= 0 ? 0 : static_cast<DWORD>((fixed + 0x8000) >> 16); }

// The slash itself is dropped, and a path without one gives an empty string.
CString FolderOf(const CString& path) {
    const int slash = path.ReverseFind(u'/');
    return slash < 0 ? CString() : path.Left(slash);
}

}  // namespace

// ---- Host ----

void CEvlAppHost::WarningBox(const WCHAR* text) { m_app.WarningBox(text, 0); }

void CEvlAppHost::WarningBoxById(UINT stringId) { m_app.WarningBoxById(stringId, 0); }

// The text goes in as an argument of "%s", so a percent sign in a macro's message is shown and not
// read as a format.
void CEvlAppHost::SetStatusBarText(const WCHAR* text) { m_app.SetStatusText(u"%s", text ? text : u""); }

HWND CEvlAppHost::GetMainWindow() { return m_app.m_pMainWnd ? m_app.m_pMainWnd->GetSafeHwnd() : nullptr; }

CString CEvlAppHost::GetMacroFolder() { return m_app.GetUserPathFolder(kEvlFolder); }

// RunEvlFile records each macro file it opens as the current path; its folder comes first here,
// and the macro folder serves until there is one.
CString CEvlAppHost::GetMacroLastFolder() {
    const CString current = m_app.GetUserPathCurrent(kEvlFolder);
    return current.IsEmpty() ? m_app.GetUserPathFolder(kEvlFolder) : FolderOf(current);
}

BOOL CEvlAppHost::RunMenuCommand(UINT commandId) {
    HWND main = GetMainWindow();
    CWnd* wnd = main ? CWnd::FromHandlePermanent(main) : nullptr;
    // A disabled main window, as under a modal dialog, refuses the command just as it would refuse
    // the user's own click.
    if (!wnd || !IsWindowEnabled(main)) return FALSE;
    // Offered only where the menu would offer it now.
    CCanDoCmdUI probe;
    if (!probe.CanDo(commandId, wnd)) return FALSE;
    // Sent, not posted: the command has been handled by the time the macro goes on to its next
    // step.
    SendMessageW(main, WM_COMMAND, commandId, 0);
    return TRUE;
}

// Builds the property that fits the kind, shows it in a one-value dialog and writes the answer to
// *value only on IDOK; after any other answer the caller's value is unchanged.
int CEvlAppHost::PromptValue(int kind, const WCHAR* caption, const WCHAR* prompt, LONG* value, LONG minimum,
                             LONG maximum, IEvlDocument* document) {
    constexpr UINT kPromptHelp = 522;
    std::unique_ptr<CProperty> property;
    if (kind == kEvlPromptInt) {
        property = std::make_unique<CPropInt>(*value, minimum, maximum);
    } else if (kind == kEvlPromptWord) {
        property = std::make_unique<CPropWord>(static_cast<WORD>(*value), static_cast<WORD>(minimum),
                                               static_cast<WORD>(maximum));
    } else {
        auto* project = dynamic_cast<CEvlProjectDocument*>(document);
        CSeq* seq = project ? project->Doc().GetSeq() : nullptr;
        // The time property asks this object for its time host through GetTimePropertyHost, so the
        // pointer is set before the property is built and cleared again once the dialog has
        // closed. It stays null for a macro without a project.
        m_timeHost = seq ? seq->GetTimePropertyHost() : nullptr;
        ITimePropertyHostProvider* owner = this;
        property = std::make_unique<CPropMBT>(owner, value, &minimum, &maximum);
    }
    CSinglePropDlg dialog(property.get(), CString(caption), CString(prompt), kPromptHelp);
    const int answer = static_cast<int>(dialog.DoModal());
    m_timeHost = nullptr;
    // A dialog result of 0 is reported as IDCANCEL, so callers need no separate case for it.
    if (answer != IDOK) return answer == 0 ? IDCANCEL : answer;
    if (auto* i = dynamic_cast<CPropInt*>(property.get())) *value = i->GetValue();
    else if (auto* w = dynamic_cast<CPropWord*>(property.get())) *value = w->GetValue();
    else if (auto* t = dynamic_cast<CPropMBT*>(property.get())) *value = t->GetTicks();
    return IDOK;
}

ITimePropertyHost* CEvlAppHost::GetTimePropertyHost() { return m_timeHost; }

LONG CEvlAppHost::GetMidiOutCount() { return GetMidiOutDevCount(); }

BOOL CEvlAppHost::SendMidi(LONG port, const BYTE* bytes, DWORD size) {
    // The size test also protects the look at bytes[0] further down.
    if (port < 0 || port >= GetMidiOutDevCount() || size == 0) return FALSE;
    // Held for the send: an edit of the rack may let the device go meanwhile.
    CMidiOutUse dev(GetMidiOutDev(port));
    if (!dev || !dev->IsOpen()) return FALSE;
    // Channel messages of up to three bytes are packed with the status byte lowest: 90 3C 64
    // becomes 0x643C90. Longer buffers, and those starting with a data byte or with F0 and above,
    // go out as a long message.
    if (size <= 3 && bytes[0] >= 0x80 && bytes[0] < 0xF0) {
        DWORD message = 0;
        for (DWORD i = 0; i < size; ++i) message |= static_cast<DWORD>(bytes[i]) << (8 * i);
        return dev->SendShortMsg(message);
    }
    return dev->SendLongMsg(bytes, size);
}

// ---- Document ----

LONG CEvlProjectDocument::GetTimebase() {
    CSeq* seq = m_doc.GetSeq();
    // 960 stands in for a missing sequence or an unusable value, so callers can divide by the
    // result. It is also the quarter used by the conversions below when there is no meter map.
    const LONG t = seq ? seq->GetTimebase() : 960;
    return t > 0 ? t : 960;
}

DWORD CEvlProjectDocument::GetNowTicks() {
    LONG t = 0;
    if (CSeq* seq = m_doc.GetSeq()) seq->GetNowTicks(&t);
    return t < 0 ? 0 : static_cast<DWORD>(t);
}

BOOL CEvlProjectDocument::SetNowTicks(DWORD ticks) {
    CSeq* seq = m_doc.GetSeq();
    // While the transport runs the time is the transport's.
    if (!seq || IsProgramPlaying()) return FALSE;
    // Limited to the largest LONG before the shift, so the fixed-point time stays positive and
    // well inside 64 bits.
    const LONGLONG t = ticks > 0x7FFFFFFFu ? 0x7FFFFFFFLL : static_cast<LONGLONG>(ticks);
    return SUCCEEDED(seq->SetNowFixedTicks(t << 16));
}

DWORD CEvlProjectDocument::GetFromTicks() {
    CTrkEvtSelection* s = m_doc.GetSelection();
    return s ? Whole(s->GetFrom()) : 0;
}

DWORD CEvlProjectDocument::GetThruTicks() {
    CTrkEvtSelection* s = m_doc.GetSelection();
    return s ? Whole(s->GetThru()) : 0;
}

// The inverse of GetFromTicks and GetThruTicks: whole ticks are limited to the LONG range and
// shifted up to 16.16, so a bound of 1920 reads back as 1920.
void CEvlProjectDocument::SetTickRange(DWORD from, DWORD thru) {
    CTrkEvtSelection* s = m_doc.GetSelection();
    if (!s) return;
    const auto clampTicks = [](DWORD t) { return static_cast<LONGLONG>(t > 0x7FFFFFFFu ? 0x7FFFFFFFu : t); };
    s->SelectTracksInRange(clampTicks(from) << 16, clampTicks(thru) << 16);
}

DWORD CEvlProjectDocument::GetEndTicks() {
    LONG t = 0;
    if (CSeq* seq = m_doc.GetSeq()) seq->GetEndTicks(&t, FALSE);
    return t < 0 ? 0 : static_cast<DWORD>(t);
}

LONG CEvlProjectDocument::GetCurrentTrack() { return m_doc.GetCurrentTrack(); }

void CEvlProjectDocument::SetCurrentTrack(LONG track) { m_doc.SetCurrentTrack(track, FALSE); }

// Measures and beats count from 1, ticks from 0. In the fallback, tick 5000 is measure 5000 / 3840
// + 1 = 2, beat 1160 / 960 + 1 = 2, tick 200.
void CEvlProjectDocument::TicksToMbt(DWORD ticks, LONG* measure, LONG* beat, LONG* tick) {
    CSeq* seq = m_doc.GetSeq();
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    const LONG t = ticks > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<LONG>(ticks);
    if (meters) {
        meters->TicksToMbt(t, measure, beat, tick);
        return;
    }
    // Without a meter map: 4/4 of 960 a quarter.
    *measure = t / 3840 + 1;
    *beat = t % 3840 / 960 + 1;
    *tick = t % 960;
}

// Undoes TicksToMbt: 2, 2, 200 gives 3840 + 960 + 200 = 5000 in the fallback. A position before
// the start of the project becomes 0.
DWORD CEvlProjectDocument::MbtToTicks(LONG measure, LONG beat, LONG tick) {
    CSeq* seq = m_doc.GetSeq();
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    LONG t = 0;
    if (meters) meters->MbtToTicks(&t, measure, beat, tick);
    else t = (measure - 1) * 3840 + (beat - 1) * 960 + tick;
    return t < 0 ? 0 : static_cast<DWORD>(t);
}

void CEvlProjectDocument::RefreshViews() { m_doc.UpdateAllViews(nullptr); }

CTrkEvtSelection* CEvlProjectDocument::GetSelection() { return m_doc.GetSelection(); }

// ---- Runs ----

int RunEvlTextOn(CFenwirthDoc* doc, const WCHAR* text, WCHAR* result, int capacity) {
    CFenwirthApp* app = GetFenwirthApp();
    if (!app) return 0;
    // Host and document live only as long as this call, so nothing may keep a pointer to them
    // after the run.
    CEvlAppHost host(*app);
    std::unique_ptr<CEvlProjectDocument> document;
    if (doc) document = std::make_unique<CEvlProjectDocument>(*doc);
    EvlRunRequest r;
    r.host = &host;
    r.document = document.get();
    r.text = text;
    r.result = result;
    r.capacity = capacity;
    if (app->m_pMainWnd) app->m_pMainWnd->BeginWaitCursor();
    const int ran = RunEvlText(r);
    // The main window is looked up anew, since the macro may have run menu commands in between.
    if (app->m_pMainWnd) app->m_pMainWnd->EndWaitCursor();
    return ran;
}

void RunEvlFile(CFenwirthDoc* doc, const WCHAR* given) {
    CFenwirthApp* app = GetFenwirthApp();
    if (!app) return;
    CEvlAppHost host(*app);
    CString name = given ? given : u"";
    if (name.IsEmpty()) {
        WCHAR filter[256] = {};
        LoadMultiString(AfxGetResourceHandle(), kIdsFilter, filter, 256);
        WCHAR file[260] = {};
        const CString initial = host.GetMacroLastFolder();
        const CString ext = LoadResString(kIdsDefaultExt);
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = host.GetMainWindow();
        ofn.lpstrFilter = filter;
        ofn.lpstrFile = file;
        ofn.nMaxFile = 260;
        ofn.lpstrInitialDir = initial.IsEmpty() ? nullptr : initial.GetString();
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        ofn.lpstrDefExt = ext.IsEmpty() ? nullptr : ext.GetString();
        // Cancelling the dialog ends the command without a message.
        if (!GetOpenFileNameW(&ofn)) return;
        name = file;
    }
    const bool startUp = name[0] == u'.';
    // Tested on the name as given, before the start-up name replaces it: "." has no separator, so
    // AUTOEXEC.EVL is looked for in the macro folder.
    const bool bare = name.Find(u'/') < 0 && name.Find(u'\\') < 0 && name.Find(u':') < 0;
    if (startUp) name = u"AUTOEXEC.EVL";
    CString path = name;
    if (bare) {
        const CString folder = host.GetMacroFolder();
        path = folder;
        if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != u'/') path += u'/';
        path += name;
    }
    FILE* f = _wfopen(path.GetString(), u"rb");
    struct stat st {};
    // Opening alone does not prove a plain file, as a folder can open too on some systems. Asking
    // the open handle also makes the size belong to the very file that is read.
    if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
        std::fclose(f);
        f = nullptr;
    }
    if (!f) {
        if (!startUp) host.WarningBox(u"File not found");
        return;
    }
    // Recorded as soon as the file is open, so the next file dialog starts in this folder even
    // when the text is refused below.
    app->SetUserPathCurrent(kEvlFolder, path);
    std::string bytes;
    bool ok = true;
    // A failed allocation is caught here so that the file is still closed and the user gets a
    // warning.
    try {
        bytes.resize(static_cast<size_t>(st.st_size));
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        std::fclose(f);
        host.WarningBoxById(kIdsNoMemory);
        return;
    }
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // A short read is refused, since running the first part of a macro could leave its work half
    // done. An empty file passes with 0 equal to 0.
    if (got != bytes.size()) {
        host.WarningBoxById(kIdsFileSize);
        return;
    }
    CString text;
    // Bytes the code page does not define: the whole file is refused, nothing of it runs.
    if (!EvlDecodeMacroFile(bytes.data(), bytes.size(), &text)) {
        host.WarningBoxById(kIdsNotText);
        return;
    }
    RunEvlTextOn(doc, text.GetString());
}

namespace {
// Set by the first start-up attempt, whether or not a file was found.
bool g_startUpRan = false;
}

// Only looks: neither the file nor the flag is touched, so it can be asked repeatedly before
// RunStartUpMacroOnce.
BOOL StartUpMacroPending() {
    CFenwirthApp* app = GetFenwirthApp();
    if (g_startUpRan || !app) return FALSE;
    CString path = CEvlAppHost(*app).GetMacroFolder();
    if (path.IsEmpty()) return FALSE;
    if (path[path.GetLength() - 1] != u'/') path += u'/';
    path += u"AUTOEXEC.EVL";
    struct stat st {};
    return stat(Utf16ToUtf8(path.GetString()).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? TRUE : FALSE;
}

BOOL RunStartUpMacroOnce(CFenwirthDoc* doc) {
    if (g_startUpRan || !doc) return FALSE;
    // Set before the run, so a project opened by the start-up macro itself does not start it
    // again. TRUE below means the attempt was made, even with no such file.
    g_startUpRan = true;
    RunEvlFile(doc, u".");
    return TRUE;
}

void LoadEvlSettingsFromIni(CFenwirthApp& app) {
    // The callback captures nothing and reaches the application through this static pointer, which
    // must therefore be set before EvlLoadSettings calls it.
    static CFenwirthApp* s_app = nullptr;
    s_app = &app;
    InstallEvlProgramWords();
    EvlLoadSettings([](const WCHAR* key, int defaultValue) { return s_app->GetIniInt(key, defaultValue, u"EVL View"); });
}
