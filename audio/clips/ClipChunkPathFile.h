// A clip chunk in a file of its own, owned by the one pass that opened it: read-only for a load;
// for a save a new file beside the path, which takes the path's place only when the complete
// chunk is committed (a failed save never leaves half a chunk where a good one was).
#pragma once

#include <string>

#include "audio/clips/ClipChunk.h"
#include "platform/mfc/File.h"

class CClipChunkPathFile final : public IClipChunkFile {
public:
    CClipChunkPathFile() = default;
    // An uncommitted save is removed.
    ~CClipChunkPathFile();
    CClipChunkPathFile(const CClipChunkPathFile&) = delete;
    CClipChunkPathFile& operator=(const CClipChunkPathFile&) = delete;

    // FALSE while a file is open, or when it cannot be opened or made.
    BOOL Open(LPCWSTR path, BOOL storing);
    // A save's file replaces the path; FALSE (the path unchanged) when not storing or the file
    // cannot be written out. The file is closed either way.
    BOOL Commit();
    // Ends the pass; an uncommitted save is removed.
    void Close();
    BOOL IsOpen() const { return m_file.IsOpen(); }

    LONG Read(void* buffer, LONG size) override;
    BOOL Write(const void* buffer, LONG size) override;
    BOOL Seek(ULONGLONG position) override;
    ULONGLONG GetPosition() override;
    ULONGLONG GetSize() override;

private:
    CFile m_file;
    std::u16string m_path;
    std::u16string m_temporary;  // the save's own file; empty when loading
};
