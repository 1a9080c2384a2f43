// A project names an audio file that is not there: the user finds it (kept where it is, moved or
// copied into the project's audio folder), skips it, or skips every further one of the load.
#pragma once

#include <string>

#include "audio/files/refs/Interfaces.h"
#include "projectfiles/omf/OmfImport.h"
#include "platform/mfc/String.h"

class CMissingFileHandler : public IMissingFileHandler {
public:
    HRESULT AskMissingFile(IFileRefDocument* document, std::u16string* path, LONG* choice, BOOL reset) override;

    // The target in the folder for the file: its own name, else the first free "name (n).ext".
    static CString FreeTarget(const CString& folder, const CString& file);
    // Moves or copies the file into the folder (a file already there is taken as it is); the new
    // path, or empty after telling the user why it failed.
    static CString BringIntoFolder(const CString& folder, const CString& file, BOOL move);

    // How many missing files were found so far (a project whose files were found elsewhere has
    // changed: it names the new places once saved).
    LONG FoundCount() const { return m_found; }

private:
    CString m_rememberedPath;
    LONG m_found = 0;
    HRESULT Ask(IFileRefDocument* document, std::u16string* path, LONG* choice, BOOL reset);
    int m_rememberedMode = 0;
    // Whether the user agreed to take the files beside the one found without a dialog.
    int m_besideConfirmed = -1;
};

// The handler the program's projects load with.
CMissingFileHandler* MissingFileHandler();

// An OMF file names media that is not there: the user points at the file holding it (read where
// it is), skips it, or skips every further one of the import. The next media is first looked
// for beside the last one found.
class COmfMissingFileHandler : public COMFMissingFileHandler {
public:
    LONG AskForFile(const CString& missing, LONG* action, BOOL reset, CString* path) override;

private:
    CString m_rememberedPath;
    int m_rememberedMode = 0;
};

// The handler the program's OMF imports ask.
COmfMissingFileHandler* OmfMissingFileHandler();
