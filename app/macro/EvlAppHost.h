// The macro language inside the program: the host over the application (warnings, status bar,
// main window, macro folder), the project document as a macro's document, and the runs of macro
// files (the run-macro command, key bindings, the start-up macro).
#pragma once

#include "foundation/props/TimeHost.h"
#include "macro/EvlInterp.h"
#include "platform/mfc/String.h"

class CFenwirthApp;
class CFenwirthDoc;

class CEvlAppHost final : public CEvlPlatformHost, private ITimePropertyHostProvider {
public:
    explicit CEvlAppHost(CFenwirthApp& app) : m_app(app) {}
    void WarningBox(const WCHAR* text) override;
    void WarningBoxById(UINT stringId) override;
    void SetStatusBarText(const WCHAR* text) override;
    HWND GetMainWindow() override;
    CString GetMacroFolder() override;
    CString GetMacroLastFolder() override;
    BOOL RunMenuCommand(UINT commandId) override;
    int PromptValue(int kind, const WCHAR* caption, const WCHAR* prompt, LONG* value, LONG minimum, LONG maximum,
                    IEvlDocument* document) override;
    LONG GetMidiOutCount() override;
    BOOL SendMidi(LONG port, const BYTE* bytes, DWORD size) override;

private:
    ITimePropertyHost* GetTimePropertyHost() override;

    CFenwirthApp& m_app;
    ITimePropertyHost* m_timeHost = nullptr;  // the prompting document's, while a time prompt shows
};

class CEvlProjectDocument final : public IEvlDocument {
public:
    explicit CEvlProjectDocument(CFenwirthDoc& doc) : m_doc(doc) {}
    LONG GetTimebase() override;
    DWORD GetNowTicks() override;
    BOOL SetNowTicks(DWORD ticks) override;
    DWORD GetFromTicks() override;
    DWORD GetThruTicks() override;
    void SetTickRange(DWORD from, DWORD thru) override;
    DWORD GetEndTicks() override;
    LONG GetCurrentTrack() override;
    void SetCurrentTrack(LONG track) override;
    void TicksToMbt(DWORD ticks, LONG* measure, LONG* beat, LONG* tick) override;
    DWORD MbtToTicks(LONG measure, LONG beat, LONG tick) override;
    void RefreshViews() override;
    CTrkEvtSelection* GetSelection() override;
    CFenwirthDoc& Doc() { return m_doc; }

private:
    CFenwirthDoc& m_doc;
};

// The macro text on the document (none: the macro runs without a project).
int RunEvlTextOn(CFenwirthDoc* doc, const WCHAR* text, WCHAR* result = nullptr, int capacity = 0);
// A macro file on the document: no name asks for one with the file dialog; a bare name is looked
// for in the macro folder; a name starting with "." stands for the start-up macro "AUTOEXEC.EVL",
// whose absence is silent.
void RunEvlFile(CFenwirthDoc* doc, const WCHAR* name);
// The start-up macro on the first project the program makes or opens; FALSE when it had run
// already.
BOOL RunStartUpMacroOnce(CFenwirthDoc* doc);
// The start-up macro has not run and the macro folder has one.
BOOL StartUpMacroPending();
// The settings of "EVL View" from the program's INI file; the program's own macro words given to
// the interpreter.
void LoadEvlSettingsFromIni(CFenwirthApp& app);
// The macro words over the program's documents (files, track properties, Search, filter reset).
void InstallEvlProgramWords();
