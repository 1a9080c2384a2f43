// Names of the new audio files a project writes (recordings, consolidated and processed clips):
// readable names built from the project, the track and the purpose, numbered until free, in the
// project's audio folder.
#pragma once

#include <string>

#include "platform/win/Types.h"

class CAudDocument;

struct AudioFileNameRequest {
    LPCWSTR projectName = nullptr;  // null or empty: the document's own (when kind is not 0)
    // 2 recording, 3 consolidated clip, 4 processed clip, 5 bounce; 0 names only the project.
    LONG kind = 0;
    LPCWSTR trackName = nullptr;
    LPCWSTR folder = nullptr;  // null or empty: the document's data folder, else its engine's
    LONG fileType = 1;         // 1: a wave file
    BOOL strict = FALSE;       // only ASCII letters, digits and "-_." in the name
};

// The path of a file that does not exist yet. counter: the document's file-name counter, raised
// once for every candidate. Empty when the string table has no template for the file type.
std::u16string MakeAudioFileName(const CAudDocument& document, const AudioFileNameRequest& request, LONG* counter);

// The clock and the waits of MakeTempFileName: the system's own (time() and Sleep) unless a caller
// hands in another.
struct ITempNameClock {
    virtual LONGLONG SecondsSince1970() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;

protected:
    ~ITempNameClock() = default;
};
ITempNameClock& SystemTempNameClock();

// A short unique name: folder + separator + prefix + a number in base 36 + "." + extension,
// the number from the time in seconds and a process-wide counter. prefix null: "~"; extension
// null: "WAV"; folder null or empty: the document's data folder. A name in use waits a second
// (sleeping) and tries the next; after five names in use 0x8CA00103 and *out unchanged.
HRESULT MakeTempFileName(const CAudDocument& document, std::u16string* out, LPCWSTR prefix, LPCWSTR extension,
                         LPCWSTR folder, ITempNameClock& clock);
// The number of a temporary name for a time and a counter value (32-bit arithmetic that wraps)
// and its base-36 text.
DWORD TempFileNumber(LONGLONG seconds, DWORD counter);
std::u16string Base36(DWORD value);

// A placeholder name is "*?" + a decimal number + "," + any text. FALSE (nothing written) for any
// other name; else the number (0 when none) and the text after the first comma (empty when none).
BOOL ParsePlaceholderName(LPCWSTR name, LONG* number, std::u16string* rest);

// How the data folder is made when it does not exist: the user is asked once and the folders are
// created, and when that fails the folder browser offers another.
struct IDataFolderPrompts {
    // Creates path with every missing parent after asking (string 27062); FALSE when declined or
    // when a folder cannot be made.
    virtual BOOL CreateFolder(LPCWSTR path) = 0;
    // The browser (title 27057) starting at path: TRUE and *chosen set, FALSE when cancelled.
    virtual BOOL BrowseForFolder(LPCWSTR path, std::u16string* chosen) = 0;

protected:
    ~IDataFolderPrompts() = default;
};
// The prompts of the program: the message box and the folder browser.
IDataFolderPrompts& SystemDataFolderPrompts();

// Sets the document's data folder to path, making it when missing; a bare drive ("C:") gets its
// separator. FALSE, and the folder as it was, only when it could not be made and the browser was
// cancelled.
BOOL SetDataFolder(CAudDocument& document, LPCWSTR path, IDataFolderPrompts& prompts);
