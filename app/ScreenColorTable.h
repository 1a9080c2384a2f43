// The program's screen colour table: 237 entries, each a colour or a system-colour code, loaded
// from and saved to "Colors" below the root key (an older "Color Assignments" is read first), the
// colour picker's shared custom colours, and the Colors command that edits the table.
#pragma once

#include "ui/framework/bars/ScreenColors.h"

class CMainFrame;

constexpr UINT kCmdScreenColors = 32881;

// A system-colour code (top nibble 1..6, the rest 0) becomes the current system colour; any other
// word is a colour as it stands.
COLORREF ResolveScreenColor(DWORD word);

class CScreenColorTable final : public IScreenColors {
public:
    CScreenColorTable();
    // An index outside the table gives the button-face colour.
    COLORREF GetScreenColor(int index) override;
    DWORD GetWord(int index) const;
    void SetWord(int index, DWORD word);
    void ResetDefaults();
    void Load();
    void Save() const;

private:
    DWORD m_words[237];
};

// The one table of the program (defaults until loaded at start-up).
CScreenColorTable& ProgramScreenColors();
inline COLORREF ProgramScreenColor(int index) { return ProgramScreenColors().GetScreenColor(index); }

// The 16 custom colours of every colour picker: all zeros unless a block of exactly size bytes is
// stored.
void LoadCustomColors(void* buffer, DWORD size);
void SaveCustomColors(const void* buffer, DWORD size);
// The colour picker opened full on *colour with those custom colours, kept again after it; TRUE
// with the colour chosen at OK. More picker flags may be given.
BOOL PickColour(HWND owner, COLORREF* colour, DWORD flags = 0);

// The Colors command: the colours page in its own sheet; Cancel puts every colour back.
void RunColorsCommand(CMainFrame* frame);
