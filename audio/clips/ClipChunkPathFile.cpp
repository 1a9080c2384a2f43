/*
 * Gives the chunk code a stream over one disk file and makes a save all-or-nothing. Open for
 * storing writes to a temporary sibling, Commit moves that over the target, and Close or the
 * destructor removes it if Commit never ran. A non-empty m_temporary marks the pass as a save;
 * Write and Commit refuse without it.
 */
#include "audio/clips/ClipChunkPathFile.h"

#include "platform/win/File.h"

CClipChunkPathFile::~CClipChunkPathFile() { Close(); }

BOOL CClipChunkPathFile::Open(LPCWSTR path, BOOL storing) {
    if (m_file.IsOpen() || !path || !path[0]) return FALSE;
    m_file.ClearError();
    if (!storing) return m_file.Open(path, CFile::modeRead | CFile::shareDenyWrite);
    // The temporary lies in the target's own folder, so the move in Commit is a plain rename:
    // "song.clp" is written as "song.clp.~new".
    const std::u16string temporary = std::u16string(path) + u".~new";
    if (!m_file.Open(temporary.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive)) return FALSE;
    m_path = path;
    m_temporary = temporary;
    return TRUE;
}

BOOL CClipChunkPathFile::Commit() {
    if (!m_file.IsOpen() || m_temporary.empty()) return FALSE;
    // The data must be flushed and the handle closed before the move, since the file was opened
    // for exclusive use.
    const BOOL written = m_file.Flush() && !m_file.Failed() && m_file.Close();
    const BOOL moved = written && MoveFileExW(m_temporary.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!moved) CFile::Remove(m_temporary.c_str());
    m_temporary.clear();
    m_path.clear();
    return moved;
}

void CClipChunkPathFile::Close() {
    if (m_file.IsOpen()) m_file.Abort();
    if (!m_temporary.empty()) CFile::Remove(m_temporary.c_str());
    m_temporary.clear();
    m_path.clear();
}

LONG CClipChunkPathFile::Read(void* buffer, LONG size) {
    if (!m_file.IsOpen() || size <= 0) return 0;
    return LONG(m_file.Read(buffer, UINT(size)));
}

BOOL CClipChunkPathFile::Write(const void* buffer, LONG size) {
    if (!m_file.IsOpen() || m_temporary.empty() || size < 0) return FALSE;
    return m_file.Write(buffer, UINT(size));
}

BOOL CClipChunkPathFile::Seek(ULONGLONG position) {
    // CFile takes a signed offset; a larger position would turn negative in the cast.
    if (!m_file.IsOpen() || position > ULONGLONG(INT64_MAX)) return FALSE;
    return m_file.Seek(LONGLONG(position), CFile::begin) == position;
}

ULONGLONG CClipChunkPathFile::GetPosition() { return m_file.IsOpen() ? m_file.GetPosition() : 0; }

ULONGLONG CClipChunkPathFile::GetSize() { return m_file.IsOpen() ? m_file.GetLength() : 0; }
