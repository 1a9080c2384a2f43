// The framework's mirror file: opened to create a file that exists, it writes a temporary file
// in the target's folder instead; a normal Close forces that to the disk and renames it over the
// target (the folder is synced too), Abort deletes it, and so does the destruction of a file
// that was never closed. The target is therefore either the old file or the whole new one, also
// when the program is killed while it writes. A target that does not exist yet is mirrored the
// same way. Only a regular file the user may write is replaced: a device, pipe, socket, folder
// or read-only file as the target (a link followed) fails the open with accessDenied, and the
// next save of a file removes the temporary file a killed save left. Opening without modeCreate
// opens the file itself.
#pragma once

#include <string>

#include "platform/mfc/File.h"

// Why a save may not replace what a native name holds ("it is a device, not a file", "the file
// is read-only"), or empty when it may (or nothing is there).
std::u16string SaveTargetRefusal(const std::string& native);

class CMirrorFile : public CFile {
public:
    CMirrorFile() = default;
    ~CMirrorFile() override;

    BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    // Replaces the target; FALSE (recorded, the temporary file gone, the target untouched) when
    // any byte could not be written or the rename failed.
    BOOL Close() override;
    void Abort() override;

    // The temporary file's path while one is open, else empty.
    const CString& GetMirrorPath() const { return m_mirrorPath; }
    const CString& GetTargetPath() const { return m_targetPath; }

private:
    void DropMirror();
    void ReleaseLock();
    CString m_mirrorPath;
    CString m_targetPath;
    unsigned m_mode = 0;
    int m_lockFd = -1;
};
