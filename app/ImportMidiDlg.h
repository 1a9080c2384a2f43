// File > Import MIDI: an open dialog that shows the chosen MIDI file's format, tracks and
// sequencer record and can play it, then the file merged into the project at the now time on
// the current track as one paste of the undo history.
#pragma once

#include "platform/mfc/FileDialog.h"

class CFenwirthDoc;
class CFile;
class CXTime;

enum : UINT { kImportMidiCommand = 33824, kImportMidiTemplate = 990 };
// The template's controls.
enum : int { kImportMidiFormat = 1259, kImportMidiTracks = 2228, kImportMidiRecord = 2226, kImportMidiPlay = 2227,
             kImportMidiHelp = 57670 };

class CImportMidiDlg : public CFileDialogEx {
public:
    CImportMidiDlg(CFenwirthDoc* document, LPCWSTR fileName = nullptr, CWnd* parent = nullptr);

    // 1 ordinary, 2 the second kind (RIFF MIDI), from the chosen name.
    LONG GetKind() const { return m_kind; }
    BOOL IsPlaying() const { return m_playing; }

    // Shows the file's facts in the template's lines; TRUE when the file reads.
    static BOOL RefreshMidiInfo(HWND child, LPCWSTR path);

protected:
    void OnInitDone() override;
    void OnFileNameChange() override;
    void OnTypeChange() override;
    BOOL OnFileNameOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Layout();
    void Play();
    void EndPreview();

    CFenwirthDoc* m_document;
    BOOL m_playing = FALSE;
    LONG m_kind = 1;
    CString m_title, m_folder;
};

// The file read into the program's clipboard holder as a project of its own, its whole length as
// the range. FALSE, the holder empty, when it does not read.
BOOL LoadClipboardFile(LPCWSTR path, CFenwirthDoc* document);
BOOL LoadClipboardFileKind2(LPCWSTR path, CFenwirthDoc* document);

// The file pasted into the document's project at the position (fixed-point ticks) from the track
// (a display index; past the last: new tracks) as one step of the undo history; what the user
// copied stays on the clipboard. FALSE, the project unchanged, when nothing was pasted.
BOOL ImportMidiFile(CFenwirthDoc* document, LPCWSTR path, LONGLONG position, LONG track, BOOL secondKind);

// The Import MIDI command.
void PromptImportMidiFile(CFenwirthDoc* document);
