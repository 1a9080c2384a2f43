/*
 * Carries out CFile's operations on the IStream held in m_stream. Open and CreateMemoryStream drop
 * the old stream first and pass the new one through TakeStream, the one place that sets m_owned to
 * true; ReleaseOwned reads that flag to decide whether a Release is due. Reads, writes and
 * position calls begin with CheckStream, then call the stream and turn a failing HRESULT into a
 * recorded cause through RecordHResult. The stream itself keeps the position, so nothing here
 * caches it.
 */
#include "platform/mfc/OleStreamFile.h"

#include "platform/com/Stream.h"
#include "platform/win/Errors.h"

namespace {

// Seek's failure value, all bits set. GetPosition and GetLength return 0 on failure, which is also
// a valid answer, so there only the recorded error tells the two apart.
constexpr ULONGLONG kSeekFailed = static_cast<ULONGLONG>(-1);
constexpr DWORD kFileAttributeNormal = 0x80;

}  // namespace

COleStreamFile::COleStreamFile(IStream* stream) : m_stream(stream) {}

COleStreamFile::~COleStreamFile() { ReleaseOwned(); }

// Leaves m_stream null and m_owned false whatever was held, so a second call, as when the
// destructor follows Close, does nothing.
void COleStreamFile::ReleaseOwned() {
    if (m_stream && m_owned) m_stream->Release();
    m_stream = nullptr;
    m_owned = false;
}

void COleStreamFile::Attach(IStream* stream) {
    ReleaseOwned();
    m_stream = stream;
    m_path.Empty();
}

// For a stream the file made, its one reference leaves with the pointer and the caller must
// release it; for a borrowed stream no reference changes hands. Clearing m_owned keeps the
// destructor from releasing it as well.
IStream* COleStreamFile::Detach() {
    IStream* stream = m_stream;
    m_stream = nullptr;
    m_owned = false;
    return stream;
}

int COleStreamFile::HResultToCause(HRESULT hr, int fallbackCause) {
    if (SUCCEEDED(hr)) return CFileException::none;
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) {
        // A wrapped Win32 code is unwrapped first: 0x80070020 has the Win32 facility and code 32,
        // and 32 is what gets mapped. A code that maps only to genericException gives way to the
        // caller's fallback, which knows which operation failed.
        int cause = CFileException::OsErrorToException(static_cast<LONG>(HRESULT_CODE(hr)));
        return cause == CFileException::genericException ? fallbackCause : cause;
    }
    // HRESULT is signed, so the cast is needed for these failure codes to match the unsigned case
    // labels.
    switch (static_cast<DWORD>(hr)) {
    case 0x80030002: return CFileException::fileNotFound;      // STG_E_FILENOTFOUND
    case 0x80030003: return CFileException::badPath;           // STG_E_PATHNOTFOUND
    case 0x80030004: return CFileException::tooManyOpenFiles;  // STG_E_TOOMANYOPENFILES
    case 0x80030005: return CFileException::accessDenied;      // STG_E_ACCESSDENIED
    case 0x80030006: return CFileException::invalidFile;       // STG_E_INVALIDHANDLE
    case 0x80030019: return CFileException::badSeek;           // STG_E_SEEKERROR
    case 0x8003001D:                                           // STG_E_WRITEFAULT
    case 0x8003001E: return CFileException::hardIO;            // STG_E_READFAULT
    case 0x80030020: return CFileException::sharingViolation;  // STG_E_SHAREVIOLATION
    case 0x80030021: return CFileException::lockViolation;     // STG_E_LOCKVIOLATION
    case 0x80030070: return CFileException::diskFull;          // STG_E_MEDIUMFULL
    case 0x80030050:                                           // STG_E_FILEALREADYEXISTS
    case 0x800300FA: return CFileException::accessDenied;      // STG_E_REVERTED
    default: return fallbackCause;
    }
}

BOOL COleStreamFile::RecordHResult(HRESULT hr, int fallbackCause) const {
    // The OS error kept is the bare Win32 code when there is one (0x80070020 gives 32), else the
    // whole HRESULT, so a storage code such as 0x80030070 stays recognizable.
    LONG osError = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? static_cast<LONG>(HRESULT_CODE(hr)) : static_cast<LONG>(hr);
    RecordFailure(HResultToCause(hr, fallbackCause), osError);
    return FALSE;
}

BOOL COleStreamFile::CheckStream() const {
    if (m_stream) return TRUE;
    RecordFailure(CFileException::invalidFile, ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL COleStreamFile::CreateMemoryStream(CFileException* error) {
    ReleaseOwned();
    m_path.Empty();
    IStream* stream = nullptr;
    // With no block passed in, the stream allocates its own, and TRUE makes the last Release free
    // it.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    return TakeStream(hr, stream, error);
}

BOOL COleStreamFile::TakeStream(HRESULT hr, IStream* stream, CFileException* error) {
    if (FAILED(hr)) {
        RecordHResult(hr, CFileException::genericException);
        if (error) *error = m_error;
        return FALSE;
    }
    // The pointer is overwritten without a Release, so callers must run ReleaseOwned beforehand,
    // as both do.
    m_stream = stream;
    m_owned = true;
    return TRUE;
}

BOOL COleStreamFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
    ReleaseOwned();
    m_path = fileName ? fileName : u"";
    constexpr UINT kStgmBits = modeWrite | modeReadWrite | 0x0070 | modeCreate;
    DWORD mode = openFlags & kStgmBits;
    IStream* stream = nullptr;
    HRESULT hr;
    if (!fileName || !*fileName) {
        hr = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    } else if ((openFlags & modeCreate) && (openFlags & modeNoTruncate)) {
        // Create without truncating takes two tries: open the file as it is, and only if that
        // fails, create it. The create bit has to go, since with it the first call would empty an
        // existing file.
        mode &= ~static_cast<DWORD>(modeCreate);
        hr = SHCreateStreamOnFileEx(fileName, mode, kFileAttributeNormal, FALSE, nullptr, &stream);
        if (FAILED(hr)) hr = SHCreateStreamOnFileEx(fileName, mode, kFileAttributeNormal, TRUE, nullptr, &stream);
    } else {
        hr = SHCreateStreamOnFileEx(fileName, mode, kFileAttributeNormal, FALSE, nullptr, &stream);
    }
    return TakeStream(hr, stream, error);
}

UINT COleStreamFile::Read(void* buffer, UINT count) {
    if (!CheckStream()) return 0;
    if (count == 0) return 0;
    if (!buffer) {
        RecordFailure(CFileException::genericException, ERROR_INVALID_PARAMETER);
        return 0;
    }
    ULONG done = 0;
    HRESULT hr = m_stream->Read(buffer, count, &done);
    // RecordHResult returns FALSE, which here reads as 0 bytes.
    if (FAILED(hr)) return RecordHResult(hr, CFileException::hardIO);
    return done;
}

BOOL COleStreamFile::Write(const void* buffer, UINT count) {
    if (!CheckStream()) return FALSE;
    if (count == 0) return TRUE;
    if (!buffer) {
        RecordFailure(CFileException::genericException, ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONG done = 0;
    HRESULT hr = m_stream->Write(buffer, count, &done);
    if (FAILED(hr)) return RecordHResult(hr, CFileException::hardIO);
    if (done != count) {
        RecordFailure(CFileException::diskFull, ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

ULONGLONG COleStreamFile::Seek(LONGLONG offset, UINT from) {
    if (!CheckStream()) return kSeekFailed;
    // The origin is handed to the stream as it is, so a value above end is refused before it gets
    // there.
    if (from > end) {
        RecordFailure(CFileException::badSeek, ERROR_INVALID_PARAMETER);
        return kSeekFailed;
    }
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER position{};
    HRESULT hr = m_stream->Seek(move, from, &position);
    if (FAILED(hr)) {
        RecordHResult(hr, CFileException::badSeek);
        return kSeekFailed;
    }
    return position.QuadPart;
}

ULONGLONG COleStreamFile::GetPosition() const {
    if (!CheckStream()) return 0;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER position{};
    // A move of zero from the current place changes nothing and reports the position.
    HRESULT hr = m_stream->Seek(zero, STREAM_SEEK_CUR, &position);
    if (FAILED(hr)) {
        RecordHResult(hr, CFileException::badSeek);
        return 0;
    }
    return position.QuadPart;
}

ULONGLONG COleStreamFile::GetLength() const {
    if (!CheckStream()) return 0;
    STATSTG stat{};
    // Without the name, Stat allocates no string that would have to be freed here.
    HRESULT hr = m_stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) return stat.cbSize.QuadPart;
    // A stream without Stat: its length is where its end is.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER here{}, last{};
    hr = m_stream->Seek(zero, STREAM_SEEK_CUR, &here);
    if (SUCCEEDED(hr)) hr = m_stream->Seek(zero, STREAM_SEEK_END, &last);
    if (FAILED(hr)) {
        RecordHResult(hr, CFileException::genericException);
        return 0;
    }
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
    // Measuring moved the stream to its end; this puts it back so that the next Read or Write goes
    // on where it was.
    m_stream->Seek(back, STREAM_SEEK_SET, &here);
    return last.QuadPart;
}

BOOL COleStreamFile::SetLength(ULONGLONG newLength) {
    if (!CheckStream()) return FALSE;
    ULARGE_INTEGER size;
    size.QuadPart = newLength;
    HRESULT hr = m_stream->SetSize(size);
    if (FAILED(hr)) return RecordHResult(hr, CFileException::genericException);
    return TRUE;
}

BOOL COleStreamFile::Flush() {
    if (!CheckStream()) return FALSE;
    HRESULT hr = m_stream->Commit(STGC_DEFAULT);
    if (FAILED(hr) && hr != E_NOTIMPL) return RecordHResult(hr, CFileException::hardIO);
    return TRUE;
}

BOOL COleStreamFile::Close() {
    // Succeeds with or without a stream, and a borrowed one is merely forgotten.
    ReleaseOwned();
    m_path.Empty();
    return TRUE;
}

void COleStreamFile::Abort() { Close(); }
