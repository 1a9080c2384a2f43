/*
 * Reads, creates and appends RIFF wave files through one object that holds one open file at a
 * time. Open either parses an existing header or sizes the file and allocates the write buffer,
 * and then opens the working handle used by the transfers. A writer calls Open, WriteHeader, Write
 * and Close in that order: the header takes one page, the samples follow it, and Close writes the
 * buffered tail and puts the final sizes into the header. Seek, Read and Write share m_position, a
 * byte offset in the file, while m_dataOffset and m_dataLength bound the samples. With unbuffered
 * I/O the transfers go through m_overlapped and in whole sectors or pages; otherwise they go
 * straight to the handle.
 */
#include "audio/files/WaveFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/engine/EngineError.h"
#include "audio/engine/ErrorUI.h"
#include "audio/files/BroadcastWave.h"
#include "audio/files/WaveFormat.h"
#include "audio/files/WaveStreamCache.h"
#include "platform/com/Guid.h"
#include "platform/win/FileIo.h"
#include "platform/win/NativePath.h"
#include "platform/win/Sync.h"

DEFINE_GUID_VALUE(IID_IStreamingFile, 0x4367A5C0, 0x14E8, 0x11D2, 0x9A, 0x71, 0x00, 0xA0, 0xC9, 0x8A, 0xC0, 0x18);

namespace {

// With the terminating null this makes 260 characters, the MAX_PATH of Windows. Open cuts longer
// names to this length.
constexpr DWORD kMaxName = 259;

// Message codes the open reports directly.
constexpr DWORD kMsgCannotOpen = 0xC0000102;
constexpr DWORD kMsgCannotCreate = 0xC0000103;
constexpr DWORD kMsgCutShort = 0xC0000104;
constexpr DWORD kMsgCannotSize = 0xC0000107;
constexpr DWORD kMsgNoMemory = 0xC000010C;
constexpr DWORD kMsgNoFolder = 0xC000010D;

DWORD PageBytes() { return CVirtualPages::PageSize(); }

// One lock for the process, so opens of different file objects run one after another. It is
// recursive, so a thread that already holds it can enter again.
std::recursive_mutex& FileOpenLock() {
    static std::recursive_mutex lock;
    return lock;
}

// One header page for the process; building and writing a header holds this lock, so files
// created on different threads never get each other's header.
std::mutex& HeaderLock() {
    static std::mutex lock;
    return lock;
}

// Allocated at the first use and kept until the process ends. GetBase is null when the memory
// could not be had, so callers check it before they build a header.
CVirtualPages& HeaderPage() {
    static CVirtualPages page(4);
    return page;
}

// Widens byte by byte; the step through unsigned char keeps bytes above 127 from being
// sign-extended.
std::u16string Ascii(const char* text) {
    std::u16string s;
    while (*text) s.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text++)));
    return s;
}

// The folder part of a path ("" when it has none).
std::u16string FolderOf(const std::u16string& path) {
    // A file directly under the root, such as "/take.wav", also gives "" because its slash is at
    // index 0; CreateNew then skips its folder check.
    size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// Rounds up to a multiple of unit, which must not be 0: 5000 with unit 4096 gives 8192, while 8192
// stays 8192.
ULONGLONG RoundUp(ULONGLONG value, ULONGLONG unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

CRiffWaveFile::CRiffWaveFile(const WaveFileServices& services)
    : m_services(services), m_io(services.io ? *services.io : PlatformWaveFileIo()) {}

CRiffWaveFile::CRiffWaveFile(const WaveFileServices& services, LPCWSTR name, DWORD mode, DWORD frameBytes,
                             LONG countOrOffset)
    : CRiffWaveFile(services) {
    // A constructor cannot return the result, so a caller learns from IsOpen whether the open
    // worked.
    Open(name, mode, frameBytes, countOrOffset);
}

CRiffWaveFile::~CRiffWaveFile() {
    // Close comes before the sink is released, because a failing close still reports to it.
    Close();
    if (m_errorUI) m_errorUI->Release();
}

HRESULT CRiffWaveFile::Fail(HRESULT hr) { return EngineFail(hr); }

namespace {
// A file is named to the user as the system knows it (one separator, no drive mapping left), and
// one being written by the name it will have.
std::u16string ShownName(const std::u16string& name) {
    // The array size counts the terminating null, hence the minus one: six characters for
    // ".part~".
    static constexpr size_t kSuffix = sizeof kPartialFileSuffix / sizeof kPartialFileSuffix[0] - 1;
    // "take.wav.part~" is shown as "take.wav". A name that is nothing but the suffix stays whole,
    // as cutting it would leave an empty name.
    const bool partial = name.size() > kSuffix && name.compare(name.size() - kSuffix, kSuffix, kPartialFileSuffix) == 0;
    const std::u16string final = partial ? name.substr(0, name.size() - kSuffix) : name;
    const std::string native = TalvoNativePath(final);
    return native.empty() ? final : TalvoWidePath(native);
}
}  // namespace

void CRiffWaveFile::Report(DWORD code, const std::u16string& text) {
    if (m_errorUI) m_errorUI->SetError(code, text.c_str(), nullptr);
}

void CRiffWaveFile::ReportFile(DWORD code, const std::u16string& name) { Report(code, ShownName(name)); }

void CRiffWaveFile::ReportError(HRESULT hr, LPCWSTR name) {
    ReportFileError(m_errorUI, hr, name ? ShownName(name).c_str() : nullptr);
}

// ---- IUnknown ----------------------------------------------------------------------------------

STDMETHODIMP CRiffWaveFile::QueryInterface(REFIID riid, void** object) {
    if (!object) return Fail(E_POINTER);
    // IUnknown is answered with the IFile pointer whichever interface the caller asks through: COM
    // compares objects by that pointer, and the two bases sit at different addresses.
    if (riid == IID_IUnknown || riid == IID_IFile)
        *object = static_cast<IFile*>(this);
    else if (riid == IID_IStreamingFile)
        *object = static_cast<IStreamingFile*>(this);
    else {
        *object = nullptr;
        return Fail(E_NOINTERFACE);
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CRiffWaveFile::AddRef() { return static_cast<ULONG>(++m_refs); }

STDMETHODIMP_(ULONG) CRiffWaveFile::Release() {
    // The count is copied to a local first, since the members are gone after the delete.
    LONG left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

// ---- Format --------------------------------------------------------------------------------------

DWORD CRiffWaveFile::BlockAlign() const {
    return m_hasFormat ? m_format.Format.nBlockAlign : 0;
}

STDMETHODIMP_(WAVEFORMATEX*) CRiffWaveFile::GetWaveFormat() {
    return m_hasFormat ? &m_format.Format : nullptr;
}

// Copies no more than the format's own memory size, so a larger buffer keeps its remaining bytes
// as they were, and a smaller one receives a cut-off format.
STDMETHODIMP CRiffWaveFile::CopyWaveFormat(WAVEFORMATEX* buffer, DWORD size) {
    if (!m_hasFormat) return Fail(E_FAIL);
    if (!buffer) return Fail(E_POINTER);
    // The memory form, as GetWaveFormat hands it out.
    const DWORD n = std::min<DWORD>(size, WaveFormatMemorySize(&m_format.Format));
    std::memcpy(buffer, &m_format, n);
    return S_OK;
}

STDMETHODIMP_(LONG) CRiffWaveFile::GetLength() {
    // Without a format there is no frame size to divide by, and the answer is -1 rather than 0,
    // which is a valid length.
    const DWORD align = BlockAlign();
    if (!m_hasFormat || align == 0) return -1;
    return static_cast<LONG>(m_dataLength / align);
}

// The setting is in kilobytes per half, and 2048 bytes per kilobyte make room for two halves: the
// fallback of 128 gives 262144 bytes. A setting of 0 or less takes the fallback.
DWORD CRiffWaveFile::GetWriteBufferBytes(const WaveFileSettings& settings) {
    const LONG kb = settings.diskRecBufSize > 0 ? settings.diskRecBufSize : 128;
    return static_cast<DWORD>(kb) * 2048;
}

// ---- Open ----------------------------------------------------------------------------------------

STDMETHODIMP CRiffWaveFile::Open(LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset) {
    std::lock_guard<std::recursive_mutex> lock(FileOpenLock());
    // Reports of this open and of what follows go to the document current now.
    IErrorUI* sink = m_services.errorUI;
    if (sink)
        sink->AddRef();
    else if (m_services.errorSinks)
        sink = m_services.errorSinks->CurrentErrorSink();
    // A sink is required, because later failures have no other way to the user. From here on this
    // call owns one reference, which it must either release or hand to m_errorUI.
    if (!sink) return Fail(E_INVALIDARG);
    // An open object refuses a second open and keeps its file, mode and sink; the sink just
    // fetched is given back.
    if (IsOpen()) {
        sink->Release();
        return Fail(E_FAIL);
    }
    if (m_errorUI) m_errorUI->Release();
    m_errorUI = sink;
    // Modes with no defined use (write without create or append, none of read, write and
    // create) would patch a header never read: refused.
    const bool create = (mode & AUDFILE_CREATE) != 0;
    // Create wins over append when both are asked for. Append needs both of its bits: mode 3
    // appends, while mode 2 alone is refused below.
    const bool append = !create && (mode & AUDFILE_APPEND) == AUDFILE_APPEND;
    const bool writing = create || append;
    if (mode > AUDFILE_MODE_MAX || !name || !*name || (!writing && !(mode & AUDFILE_READ)) ||
        (!writing && (mode & AUDFILE_WRITE)))
        return Fail(E_INVALIDARG);

    m_mode = mode;
    m_name.assign(name, std::min<size_t>(std::char_traits<char16_t>::length(name), kMaxName));
    const WaveFileSettings& s = m_services.settings;
    // The cache settings override the caller's request for unbuffered I/O, separately for reading
    // and writing. It is settled here, before anything depends on the mode.
    if ((m_mode & AUDFILE_DIRECT) && (writing ? s.writeCache : s.readCache)) m_mode &= ~AUDFILE_DIRECT;

    const DWORD preallocation = static_cast<DWORD>(std::max<LONG>(0, countOrOffset)) * frameBytes;
    if (writing) {
        const DWORD bytes = GetWriteBufferBytes(s);
        // Each half is rounded to whole pages, as unbuffered writes need. The default of 262144
        // bytes gives halves of 131072 and, with 4096-byte pages, a buffer of 270336 bytes
        // including the two spare pages.
        m_half = static_cast<DWORD>(RoundUp(bytes / 2, PageBytes()));
        // Two spare pages behind the halves hold the tail's padding.
        if (!m_writeBuffer.SetBufSize(2 * m_half + 2 * PageBytes())) {
            char text[32];
            std::snprintf(text, sizeof text, "SetBufSize( %u )", static_cast<unsigned>(bytes));
            Report(kMsgNoMemory, Ascii(text));
            return Fail(E_OUTOFMEMORY);
        }
        // State of an earlier file is cleared before the new one is prepared: WriteHeader refuses
        // to run while a format is set, and a leftover loop record would be written at the close.
        m_fill = 0;
        m_missingBytes = 0;
        ClearFormat();
        m_acid.clear();
        m_strc.clear();
        m_hasLoop = FALSE;
        m_pendingHalf.store(0);
        m_writeError = S_OK;
        // The buffer has to exist by now, because PrepareAppend builds its padding in it.
        HRESULT hr = create ? CreateNew(preallocation) : PrepareAppend(preallocation);
        if (FAILED(hr)) {
            m_writeBuffer.SetBufSize(0);
            return Fail(hr);
        }
    } else {
        HRESULT hr = ReadHeader(m_name.c_str(), static_cast<DWORD>(std::max<LONG>(0, countOrOffset)));
        if (FAILED(hr)) return Fail(hr);
    }
    HRESULT hr = OpenWorkingHandle(writing, (m_mode & AUDFILE_DIRECT) != 0);
    if (FAILED(hr)) {
        m_writeBuffer.SetBufSize(0);
        return Fail(hr);
    }
    // After the open, a start other than 0 marks a wave appended to a larger file; PatchHeaders
    // then also updates the outer RIFF size. A read has used the value in ReadHeader already.
    if (!append) m_waveStart = 0;
    m_position = m_dataOffset;
    return S_OK;
}

HRESULT CRiffWaveFile::CreateNew(DWORD preallocation) {
    // The samples start one page behind the header, so unbuffered writes of them begin on a page
    // boundary.
    m_dataOffset = PageBytes();
    // Until the close this is the preallocated size, not what has been written: Write leaves it
    // alone and WriteTail replaces it.
    m_dataLength = preallocation;
    const std::u16string folder = FolderOf(m_name);
    if (!folder.empty() && !m_io.FolderExists(folder.c_str())) {
        ReportFile(kMsgNoFolder, m_name);  // its text names the file the folder was for
        return AUDERR_WAVE_OPEN;
    }
    HANDLE h = m_io.Create(m_name.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) {
        ReportFile(kMsgCannotCreate, m_name);
        return AUDERR_WAVE_OPEN;
    }
    // The file gets its full size now, so a disk that is too small shows at the open and not in
    // the middle of a recording. This handle is closed again; OpenWorkingHandle opens the one for
    // the transfers.
    bool ok = m_io.SetSize(h, static_cast<ULONGLONG>(m_dataOffset) + preallocation) && m_io.Flush(h);
    ok = m_io.CloseFile(h) && ok;
    if (!ok) {
        // A file that could not be given its size is removed, so no empty or half-sized one stays
        // behind.
        m_io.Remove(m_name.c_str());
        ReportFile(kMsgCannotSize, m_name);
        return AUDERR_WAVE_WRITE;
    }
    return S_OK;
}

HRESULT CRiffWaveFile::PrepareAppend(DWORD preallocation) {
    HANDLE h = m_io.Create(m_name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) {
        ReportFile(kMsgCannotOpen, m_name);
        return AUDERR_WAVE_OPEN;
    }
    ULONGLONG size = 0;
    // Files of 2 GB and more are refused, which keeps the 32-bit offsets computed below from
    // wrapping.
    bool ok = m_io.GetSize(h, &size) && size < 0x7FFFFFFFull;
    if (ok) {
        // The padding moves the new wave's start behind the old end of the file: waveStart is size
        // plus pad, and the samples begin one page later.
        const DWORD pad = WaveAppendPadLength(static_cast<DWORD>(size), PageBytes());
        if (pad) {
            BuildWaveAppendPad(static_cast<DWORD>(size), pad, m_writeBuffer.GetBase());
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(size);
            DWORD done = 0;
            ok = m_io.Write(h, m_writeBuffer.GetBase(), pad, &done, &at) && done == pad;
            // The write buffer served as scratch space for the padding and is zeroed again before
            // samples go into it.
            std::memset(m_writeBuffer.GetBase(), 0, pad);
        }
        m_waveStart = static_cast<DWORD>(size) + pad;
        m_dataOffset = m_waveStart + PageBytes();
        m_dataLength = preallocation;
        ok = ok && m_io.SetSize(h, static_cast<ULONGLONG>(m_dataOffset) + preallocation) && m_io.Flush(h);
    }
    ok = m_io.CloseFile(h) && ok;
    // Unlike in CreateNew, the file stays in place after a failure, since it held data before the
    // append began.
    if (!ok) {
        ReportFile(kMsgCannotSize, m_name);
        return AUDERR_WAVE_WRITE;
    }
    return S_OK;
}

HRESULT CRiffWaveFile::OpenWorkingHandle(bool writing, bool direct) {
    // The write modes also read: the close reads the header page back to patch it. Writes go
    // through the cache (a write-through handle waits on the disk at every buffer, which made a
    // copy several times slower than the disk); the close flushes the file to the disk once.
    const DWORD access = writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD base = FILE_ATTRIBUTE_NORMAL;
    const DWORD unbuffered = FILE_FLAG_NO_BUFFERING | FILE_FLAG_OVERLAPPED;
    // OPEN_EXISTING, because CreateNew or PrepareAppend has already made the file and given it its
    // size; creating it again would throw that away. Others may read the file meanwhile but not
    // write it.
    m_file = m_io.Create(m_name.c_str(), access, FILE_SHARE_READ, OPEN_EXISTING, base | (direct ? unbuffered : 0));
    if (m_file != INVALID_HANDLE_VALUE && direct && !m_io.IsUnbuffered(m_file)) {
        // The file system refused unbuffered I/O: on as if the settings asked for the cache.
        m_io.CloseFile(m_file);
        m_mode &= ~AUDFILE_DIRECT;
        direct = false;
        m_file = m_io.Create(m_name.c_str(), access, FILE_SHARE_READ, OPEN_EXISTING, base);
    }
    if (m_file != INVALID_HANDLE_VALUE && direct) {
        // The presence of this record is what sends WriteAt and ReadAt down the overlapped path.
        // The single record is reused, so it carries one transfer at a time.
        m_overlapped = std::make_unique<OVERLAPPED>();
        *m_overlapped = OVERLAPPED{};
        // Manual reset, so the event stays signalled after a transfer ends until the next one
        // starts.
        m_overlapped->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_overlapped->hEvent) {
            m_overlapped.reset();
            m_io.CloseFile(m_file);
            m_file = INVALID_HANDLE_VALUE;
            Report(kMsgNoMemory, u"OVERLAPPED");
            return E_OUTOFMEMORY;
        }
    }
    if (m_file == INVALID_HANDLE_VALUE) {
        ReportFile(kMsgCannotOpen, m_name);
        return AUDERR_WAVE_OPEN;
    }
    return S_OK;
}

HRESULT CRiffWaveFile::ReadHeader(LPCWSTR name, DWORD byteOffset) {
    WaveFileInfo info;
    HRESULT hr = ParseWaveFile(name, byteOffset, &info);
    if (FAILED(hr)) {
        // When memory ran out, the message names the failed allocation instead of the file, if the
        // parser recorded which one it was.
        if (hr == E_OUTOFMEMORY && info.failedAllocation)
            ReportFileError(m_errorUI, hr, Ascii(info.failedAllocation).c_str());
        else
            ReportError(hr, name);
        return Fail(hr);
    }
    SetFormat(info.format);
    m_dataOffset = info.dataOffset;
    m_dataLength = info.dataSize;
    m_waveStart = info.waveStart;
    // Kept just for a wave at the very start of the file, because RepairUnclosed patches the RIFF
    // size at byte 4. For an embedded wave it stays 0, and the repair refuses.
    m_unclosedBytes = (byteOffset == 0 && info.waveStart == 0) ? info.unclosedBytes : 0;
    // The shortfall between the size the header states and the bytes present: a stated 1000 with
    // 600 in the file gives 400. It is 0 when the data is complete.
    m_missingBytes = info.statedDataSize > info.dataSize ? info.statedDataSize - info.dataSize : 0;
    // Told once, at the open: the reads give the samples the file holds and nothing behind them.
    if (m_missingBytes) ReportFile(kMsgCutShort, m_name);
    m_bext.reset();
    if (info.hasBext) {
        m_bext = std::make_unique<CBroadcastWave>();
        m_bext->SetFromBytes(info.bext.data(), static_cast<DWORD>(info.bext.size()));
    }
    m_hasLoop = info.hasLoop ? TRUE : FALSE;
    m_acid = info.hasLoop ? info.acid : std::vector<BYTE>();
    m_strc = info.hasLoop ? info.strc : std::vector<BYTE>();
    return S_OK;
}

// Puts real sizes into the header of a file whose writer never closed it. It works on a file open
// for reading that holds at least one whole frame, and leaves the object open again if the
// reopening succeeds.
HRESULT CRiffWaveFile::RepairUnclosed() {
    const DWORD align = BlockAlign();
    if (!IsOpen() || m_mode & (AUDFILE_WRITE | AUDFILE_CREATE) || m_unclosedBytes < align || align == 0 ||
        m_dataOffset < 8)
        return Fail(E_FAIL);
    // Cut to whole frames: 1003 bytes with 4-byte frames give 1000. With the data at byte 44 the
    // end is 1044, and the RIFF size, which leaves out its own 8-byte head, becomes 1036. An odd
    // end counts one padding byte more.
    const DWORD dataBytes = m_unclosedBytes / align * align;
    const ULONGLONG end = ULONGLONG(m_dataOffset) + dataBytes;
    const DWORD riffSize = static_cast<DWORD>(std::min<ULONGLONG>(end + (end & 1), 0xFFFFFFFFull) - 8);
    // Copied before the Close, as the Open below sets these members anew; passing m_name's own
    // characters to Open would have it assign the name from itself.
    const DWORD mode = m_mode;
    const DWORD dataOffset = m_dataOffset;
    const std::u16string name = m_name;
    // Patched while this object holds no handle, then read again either way.
    Close();
    HRESULT hr = S_OK;
    HANDLE h = m_io.Create(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING,
                           FILE_FLAG_WRITE_THROUGH);
    if (h == INVALID_HANDLE_VALUE) hr = AUDERR_WAVE_OPEN;
    auto put = [&](DWORD offset, DWORD value) {
        // RIFF sizes are little-endian, so the bytes are laid out by hand, whatever the byte order
        // of the machine.
        BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
        OVERLAPPED at{};
        at.Offset = offset;
        DWORD done = 0;
        return m_io.Write(h, bytes, 4, &done, &at) && done == 4;
    };
    if (SUCCEEDED(hr)) {
        // The data size first: with it alone the file already reads its samples.
        bool ok = put(dataOffset - 4, dataBytes) && put(4, riffSize);
        ok = m_io.Flush(h) && ok;
        ok = m_io.CloseFile(h) && ok;
        if (!ok) hr = AUDERR_WAVE_WRITE;
    }
    // Reopened even when the patch failed, so the caller keeps a readable file. The patch error is
    // returned ahead of an error from this open.
    const HRESULT opened = Open(name.c_str(), mode, 2, 0);
    if (FAILED(hr)) {
        ReportError(hr, name.c_str());
        return Fail(hr);
    }
    return FAILED(opened) ? Fail(opened) : S_OK;
}

// Moves the object to a wave inside a container without opening a new handle. Reads go on through
// the handle already open, so the offsets found here fit just when containerName names that same
// file. If nothing is found, the current format and position stay.
bool CRiffWaveFile::OpenEmbeddedWave(LPCWSTR containerName, DWORD index) {
    if (!IsOpen() || !containerName || !*containerName) return false;
    WaveFileInfo info;
    if (FAILED(FindEmbeddedWave(containerName, index, &info))) return false;
    SetFormat(info.format);
    m_dataOffset = info.dataOffset;
    m_dataLength = info.dataSize;
    m_missingBytes = info.statedDataSize > info.dataSize ? info.statedDataSize - info.dataSize : 0;
    m_waveStart = info.waveStart;
    m_position = m_dataOffset;
    return true;
}

// ---- Header --------------------------------------------------------------------------------------

STDMETHODIMP CRiffWaveFile::WriteHeader(const WAVEFORMATEX* format) {
    // A header is written once per open; a second call fails because the first one left a format
    // behind.
    if (m_hasFormat || m_mode == AUDFILE_READ) return Fail(E_FAIL);
    if (!IsOpen() || !format) return Fail(E_INVALIDARG);
    // A format the file could not be read back with (GetLength divides by the block alignment).
    if (format->nChannels == 0 || format->nBlockAlign == 0 || format->nSamplesPerSec == 0) return Fail(E_INVALIDARG);
    // The broadcast record has to be complete before the page is built, since it becomes part of
    // the header. SetBroadcastWave must therefore be called before this method.
    if (m_bext) {
        HRESULT hr = m_bext->SetCodingHistory(m_services.identity, format);
        if (SUCCEEDED(hr)) hr = m_bext->SetOriginationTime();
        if (FAILED(hr)) return Fail(hr);
    }
    SetFormat(WaveFormatCopy(*format));
    {
        std::lock_guard<std::mutex> lock(HeaderLock());
        BYTE* page = HeaderPage().GetBase();
        if (!page) {
            ClearFormat();
            return Fail(E_OUTOFMEMORY);
        }
        // The page is shared by the whole process and may still hold another file's header.
        std::memset(page, 0, PageBytes());
        HRESULT hr = BuildWaveHeaderPage(GetWaveFormat(), m_bext.get(), m_waveStart != 0, PageBytes(), page);
        // Waits for the write, as the page may be reused as soon as the lock is released. On a
        // failure the format is cleared, so Write keeps refusing frames and the header can be
        // tried again.
        if (FAILED(hr) || !WriteAt(page, PageBytes(), m_waveStart, true)) {
            ClearFormat();
            return Fail(FAILED(hr) ? hr : AUDERR_WAVE_WRITE);
        }
    }
    m_position = m_waveStart + PageBytes();
    // The buffer grows with the channel count, so each half holds about as much time as for mono:
    // two channels with the default setting give 524288 bytes and halves of 262144. Replacing the
    // memory loses nothing, because Write accepts no frames before the format is set.
    if (format->nChannels > 1) {
        const ULONGLONG bytes = static_cast<ULONGLONG>(format->nChannels) * GetWriteBufferBytes(m_services.settings);
        const DWORD half = static_cast<DWORD>(RoundUp(bytes / 2, PageBytes()));
        // The limit of 1 GB is tested on the 64-bit value; the DWORD sizes passed on could
        // otherwise wrap.
        if (bytes > 0x40000000ull || !m_writeBuffer.SetBufSize(2 * half + 2 * PageBytes())) return Fail(E_OUTOFMEMORY);
        m_half = half;
    }
    return S_OK;
}

// Stores a copy, so the caller keeps its own record; null removes the one held. Set after
// WriteHeader, it no longer reaches the header.
HRESULT CRiffWaveFile::SetBroadcastWave(const CBroadcastWave* record) {
    m_bext.reset();
    if (!record) return S_OK;
    m_bext = std::unique_ptr<CBroadcastWave>(new (std::nothrow) CBroadcastWave(*record));
    return m_bext ? S_OK : Fail(E_FAIL);
}

// ---- Transfers -----------------------------------------------------------------------------------

bool CRiffWaveFile::WriteAt(const void* buffer, DWORD bytes, DWORD offset, bool wait) {
    DWORD done = 0;
    if (m_overlapped) {
        // The record is shared, so a transfer still running has to end before its offset is
        // overwritten.
        if (m_inFlight && !FinishInFlight()) return false;
        m_overlapped->Offset = offset;
        m_overlapped->OffsetHigh = 0;
        // ERROR_IO_PENDING means the write was queued, not that it failed.
        if (!m_io.Write(m_file, buffer, bytes, &done, m_overlapped.get()) && GetLastError() != ERROR_IO_PENDING)
            return false;
        // Here the write may still be running: the buffer must stay unchanged until it has been
        // waited for.
        if (!wait) return true;
        return m_io.WaitResult(m_file, m_overlapped.get(), &done, TRUE) && done == bytes;
    }
    OVERLAPPED at{};
    at.Offset = offset;
    return m_io.Write(m_file, buffer, bytes, &done, &at) && done == bytes;
}

// With a stream cache, files share the cache's lock, since their direct reads go through the same
// slot. The lock is recursive because Read holds it while it calls ReadAt.
std::recursive_mutex& CRiffWaveFile::ReadLock() {
    return m_services.streamCache ? m_services.streamCache->ReadLock() : m_readLock;
}

// A short read at the end of the file can still succeed, so callers compare *done with what they
// need. WriteAt, in contrast, counts a short transfer as a failure.
bool CRiffWaveFile::ReadAt(void* buffer, DWORD bytes, DWORD offset, DWORD* done) {
    std::lock_guard<std::recursive_mutex> lock(ReadLock());
    *done = 0;
    if (m_overlapped) {
        if (m_inFlight && !FinishInFlight()) return false;
        m_overlapped->Offset = offset;
        m_overlapped->OffsetHigh = 0;
        if (!m_io.Read(m_file, buffer, bytes, done, m_overlapped.get()) && GetLastError() != ERROR_IO_PENDING)
            return false;
        return m_io.WaitResult(m_file, m_overlapped.get(), done, TRUE) != FALSE;
    }
    OVERLAPPED at{};
    at.Offset = offset;
    return m_io.Read(m_file, buffer, bytes, done, &at) != FALSE;
}

// Moves m_position and returns the new place in frames. With the data at byte 44 and 4-byte
// frames, 10 from the beginning sets byte 84 and returns 10.
STDMETHODIMP_(LONG) CRiffWaveFile::Seek(LONG frames, int origin) {
    const LONGLONG align = BlockAlign();
    if (align == 0) return -1;
    LONGLONG target;
    switch (origin) {
        case AUDFILE_SEEK_BEGIN: target = static_cast<LONGLONG>(m_dataOffset) + frames * align; break;
        case AUDFILE_SEEK_CURRENT: target = static_cast<LONGLONG>(m_position) + frames * align; break;
        case AUDFILE_SEEK_END:
            // Frames count backwards from the end here: 10 lands ten frames before it, and a
            // negative count lands behind it.
            target = static_cast<LONGLONG>(m_dataOffset) + m_dataLength - frames * align;
            break;
        default: target = m_position; break;
    }
    // A target before the samples or beyond 32 bits is refused and the position stays. A target
    // behind the last sample is accepted; Read then finds 0 frames available.
    if (target < static_cast<LONGLONG>(m_dataOffset) || target > 0xFFFFFFFFll) return -1;
    m_position = static_cast<DWORD>(target);
    return static_cast<LONG>((target - m_dataOffset) / align);
}

STDMETHODIMP_(LONG) CRiffWaveFile::Read(LONG frames, int origin, void* buffer, LONG count) {
    std::lock_guard<std::recursive_mutex> lock(ReadLock());
    if (!IsOpen()) return -1;
    // The seek happens before the count is checked, so a read of 0 frames still moves the
    // position.
    if (Seek(frames, origin) < 0) return -1;
    const DWORD align = BlockAlign();
    if (count <= 0 || !buffer) return 0;
    // Only sample bytes: the chunks behind the data are not audio.
    const DWORD end = m_dataOffset + m_dataLength;
    const ULONGLONG available = m_position < end ? (end - m_position) / align : 0;
    const DWORD wanted = static_cast<DWORD>(std::min<ULONGLONG>(static_cast<ULONGLONG>(count), available) * align);
    BYTE* out = static_cast<BYTE*>(buffer);
    if (!IsDirect()) {
        DWORD done = 0;
        if (!ReadAt(out, wanted, m_position, &done)) return 0;
        m_position += done;
        return static_cast<LONG>(done / align);
    }
    if (m_services.streamCache && m_services.streamCache->CachedReadsWanted() &&
        !(m_mode & (AUDFILE_WRITE | AUDFILE_CREATE))) {
        // A second, buffered handle; the unbuffered one stays for playback.
        if (m_cachedFile == INVALID_HANDLE_VALUE)
            m_cachedFile = m_io.Create(m_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL);
        if (m_cachedFile != INVALID_HANDLE_VALUE) {
            OVERLAPPED at{};
            at.Offset = m_position;
            DWORD done = 0;
            if (!m_io.Read(m_cachedFile, out, wanted, &done, &at)) return 0;
            m_position += done;
            return static_cast<LONG>(done / align);
        }
    }
    constexpr DWORD kBounceBytes = 128 * 1024;
    const DWORD sector = GetStreamCacheSectorSize();
    // Unbuffered reads need sector-aligned offsets, lengths and memory, which the caller's buffer
    // need not offer. They go through a bounce buffer: the cache's first slot, or pages of this
    // object's own when there is no cache.
    CWaveStreamCache* cache = m_services.streamCache;
    BYTE* bounce = nullptr;
    DWORD slot = kBounceBytes;
    if (cache) {
        bounce = cache->GetBuffer(0, FALSE);
        // A cache without slots is given one here, of the same 128 KB as the private buffer.
        if (!bounce && cache->SetSlots(1, kBounceBytes / 1024)) bounce = cache->GetBuffer(0, FALSE);
        slot = cache->GetSlotSize();
    } else {
        if (!m_bounce) {
            auto pages = std::make_unique<CVirtualPages>();
            if (pages->SetBufSize(kBounceBytes + sector)) m_bounce = std::move(pages);
        }
        if (m_bounce) bounce = m_bounce->GetBase();
    }
    if (!bounce || slot == 0) return 0;
    DWORD copied = 0;
    while (copied < wanted) {
        const DWORD aligned = m_position / sector * sector;
        const DWORD skip = m_position - aligned;
        // At position 5000, with 4096-byte sectors and 2000 bytes wanted, the read starts at 4096,
        // skips 904 bytes and is 4096 long, being 2904 rounded up. A slot shorter than that just
        // means another turn of the loop.
        const DWORD length = static_cast<DWORD>(std::min<ULONGLONG>(RoundUp(skip + (wanted - copied), sector), slot));
        DWORD done = 0;
        // Ends the loop when the file gives nothing behind the skipped bytes; the frames copied so
        // far are still returned.
        if (!ReadAt(bounce, length, aligned, &done) || done <= skip) break;
        const DWORD n = std::min(done - skip, wanted - copied);
        std::memcpy(out + copied, bounce + skip, n);
        copied += n;
        m_position += n;
    }
    return static_cast<LONG>(copied / align);
}

// Starts a read into the caller's buffer and returns without waiting; EndReadAhead collects the
// reads in the order they were started. The buffer must stay alive and untouched until then. The
// position of Read and Seek is not moved, and files open for writing are refused.
bool CRiffWaveFile::BeginReadAhead(LONG frame, void* buffer, DWORD capacity, LONG count) {
    std::lock_guard<std::recursive_mutex> lock(ReadLock());
    const DWORD align = BlockAlign();
    if (m_ahead.size() >= size_t(kMaxReadsAhead) || !IsOpen() || align == 0 || !buffer || count <= 0 || frame < 0 ||
        (m_mode & (AUDFILE_WRITE | AUDFILE_CREATE)))
        return false;
    const ULONGLONG offset = ULONGLONG(m_dataOffset) + ULONGLONG(frame) * align;
    const ULONGLONG end = ULONGLONG(m_dataOffset) + m_dataLength;
    if (offset >= end || end > 0xFFFFFFFFull) return false;
    const DWORD wanted = static_cast<DWORD>(std::min<ULONGLONG>(ULONGLONG(count), (end - offset) / align) * align);
    if (wanted == 0) return false;
    HANDLE file = m_file;
    ULONGLONG start = offset;
    DWORD length = wanted;
    if (IsDirect()) {
        // Whole sectors around the frames: the first ones sit behind the skipped bytes.
        const DWORD sector = GetStreamCacheSectorSize();
        // The caller's buffer receives whole sectors directly, so its address has to be aligned,
        // and its capacity must cover the rounded span and not just the frames.
        if (!m_overlapped || sector == 0 || reinterpret_cast<uintptr_t>(buffer) % sector) return false;
        start = offset / sector * sector;
        const ULONGLONG span = RoundUp(offset - start + wanted, sector);
        if (span > capacity) return false;
        length = static_cast<DWORD>(span);
    } else {
        if (wanted > capacity) return false;
        // The working handle reads in the foreground: a second, overlapped one reads ahead.
        if (m_aheadFile == INVALID_HANDLE_VALUE)
            m_aheadFile = m_io.Create(m_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
        if (m_aheadFile == INVALID_HANDLE_VALUE) return false;
        file = m_aheadFile;
    }
    // The record lives on the heap because the system uses its address while the read runs; moving
    // the pointer within the queue does not move the record.
    auto ahead = std::make_unique<ReadAhead>();
    ahead->record = OVERLAPPED{};
    ahead->record.Offset = static_cast<DWORD>(start);
    ahead->bytes = wanted;
    ahead->skip = static_cast<DWORD>(offset - start);
    ahead->buffer = static_cast<BYTE*>(buffer);
    // Reserved before the read starts, so the push below needs no new memory. If it could throw,
    // the record would be freed with the read still running.
    m_ahead.reserve(kMaxReadsAhead);
    DWORD done = 0;
    if (!m_io.Read(file, buffer, length, &done, &ahead->record) && GetLastError() != ERROR_IO_PENDING) return false;
    m_ahead.push_back(std::move(ahead));
    return true;
}

// Waits for the oldest read and returns its frames: -1 means none was started, 0 that it failed or
// brought no whole frame. *frames points into the buffer given to BeginReadAhead, behind the bytes
// read for alignment, so nothing is copied.
LONG CRiffWaveFile::EndReadAhead(const BYTE** frames) {
    if (frames) *frames = nullptr;
    if (m_ahead.empty()) return -1;
    const std::unique_ptr<ReadAhead> ahead = std::move(m_ahead.front());
    m_ahead.erase(m_ahead.begin());
    const HANDLE file = IsDirect() ? m_file : m_aheadFile;
    DWORD done = 0;
    const bool ok = m_io.WaitResult(file, &ahead->record, &done, TRUE) != FALSE;
    const DWORD align = BlockAlign();
    if (!ok || align == 0 || done <= ahead->skip) return 0;
    if (frames) *frames = ahead->buffer + ahead->skip;
    // The sector rounding may have read more than was asked for; the surplus is cut off here.
    return static_cast<LONG>(std::min(done - ahead->skip, ahead->bytes) / align);
}

STDMETHODIMP_(LONG) CRiffWaveFile::Write(const void* buffer, LONG count) {
    const DWORD align = BlockAlign();
    if (!IsOpen() || align == 0 || count <= 0 || !buffer || !(m_mode & (AUDFILE_WRITE | AUDFILE_CREATE))) return 0;
    const ULONGLONG total = static_cast<ULONGLONG>(count) * align;
    // One call takes less than 2 GB, so the byte count fits a DWORD.
    if (total > 0x7FFFFFFFull) return 0;
    const BYTE* in = static_cast<const BYTE*>(buffer);
    const DWORD bytes = static_cast<DWORD>(total);
    if (!IsDirect()) {
        if (!WriteAt(in, bytes, m_position, true)) return 0;
        m_position += bytes;
        return count;
    }
    // Unbuffered: whole pages from the first half of the write buffer.
    BYTE* base = m_writeBuffer.GetBase();
    DWORD done = 0;
    while (done < bytes) {
        // m_fill stays below m_half between calls, so there is room for at least one byte on each
        // turn. Whatever does not fill the half waits in the buffer for WriteTail at the close.
        const DWORD n = std::min(bytes - done, m_half - m_fill);
        std::memcpy(base + m_fill, in + done, n);
        m_fill += n;
        done += n;
        if (m_fill == m_half) {
            m_fill = 0;
            // The position advances by whole halves only, which keeps it on the page boundary it
            // started from.
            if (!WriteAt(base, m_half, m_position, true)) return 0;
            m_position += m_half;
        }
    }
    return count;
}

// ---- Loop information ------------------------------------------------------------------------

HRESULT CRiffWaveFile::SetLoopInfo(LONG loopA, LONG loopB, BOOL rootSet, DWORD beats, LONG key,
                                   const WaveSliceList* slices) {
    // Null slices take the loop information away, so the close writes no loop chunks. A list with
    // a count of 0 still sets it.
    if (!slices) {
        m_acid.clear();
        m_strc.clear();
        m_hasLoop = FALSE;
        m_loopBeats = 0;
        return S_OK;
    }
    // loopB outranks loopA: with loopB set the value is 0, with loopA alone 4, with neither 1.
    // rootSet adds 2, so loopA and rootSet together give 6.
    DWORD flags = loopB ? 0 : (loopA ? 4 : 1);
    if (rootSet) flags |= 2;
    // Turns the key by three places within twelve: 3 becomes 0, 11 becomes 8, and 0 becomes 9.
    const WORD root = static_cast<WORD>(key >= 3 ? key - 3 : key + 9);
    m_acid = BuildAcidRecord(flags, root, beats, 0.0f);
    m_strc = BuildStrcRecord(slices->positions, slices->count);
    if (m_acid.size() < kAcidRecordSize) return Fail(E_OUTOFMEMORY);
    m_loopBeats = beats;
    m_hasLoop = TRUE;
    RefreshLoopTempo();
    return S_OK;
}

// tempo = beats x 60 x rate / frames; without frames (nothing written or preallocated yet) the
// record says 0 until the close works it out from the frames written.
void CRiffWaveFile::RefreshLoopTempo() {
    const LONG frames = GetLength();
    if (m_acid.size() < kAcidRecordSize || frames <= 0 || !m_hasFormat) return;
    const DWORD rate = m_format.Format.nSamplesPerSec;
    // 8 beats over 176400 frames at 44100 give 120. The division is done in double and narrowed at
    // the end, as the record stores a 4-byte float.
    const float tempo = static_cast<float>(static_cast<double>(m_loopBeats) * 60.0 * rate / frames);
    std::memcpy(&m_acid[20], &tempo, 4);
}

STDMETHODIMP CRiffWaveFile::GetLoopInfo(void* buffer, DWORD size) {
    // Success without touching the buffer: a caller has to ask HasLoopInfo first to know whether
    // there is anything to read.
    if (!m_hasLoop) return S_OK;
    if (m_acid.empty()) return Fail(E_FAIL);
    if (!buffer) return Fail(E_POINTER);
    std::memcpy(buffer, m_acid.data(), std::min<size_t>(size, m_acid.size()));
    return S_OK;
}

STDMETHODIMP CRiffWaveFile::GetSliceInfo(void* buffer, DWORD size) {
    if (!m_hasLoop) return S_OK;
    if (m_strc.empty()) return Fail(E_FAIL);
    if (!buffer) return Fail(E_POINTER);
    std::memcpy(buffer, m_strc.data(), std::min<size_t>(size, m_strc.size()));
    return S_OK;
}

// ---- Close -------------------------------------------------------------------------------------

HRESULT CRiffWaveFile::WriteTail(DWORD tailStart, DWORD tailBytes) {
    BYTE* base = m_writeBuffer.GetBase();
    const DWORD before = m_position - m_dataOffset;
    // Set before the write, so that after a failure the header still states just the bytes written
    // earlier.
    m_dataLength = before;
    if (IsDirect()) {
        const DWORD pad = WaveTailPadLength(before + tailBytes, PageBytes());
        if (tailBytes + pad == 0) return S_OK;
        // The padding goes right behind the tail, inside the write buffer; the two spare pages
        // give it room even when the tail ends near the end of the second half.
        BuildWaveTailPad(before + tailBytes, pad, base + tailStart + tailBytes);
        if (!WriteAt(base + tailStart, tailBytes + pad, m_position, true)) return AUDERR_WAVE_WRITE;
        m_position += tailBytes + pad;
    } else if (tailBytes) {
        if (!WriteAt(base + tailStart, tailBytes, m_position, true)) return AUDERR_WAVE_WRITE;
        m_position += tailBytes;
    }
    // Counts the samples without the padding, although m_position has moved past it. PatchHeaders
    // needs both values: the position for the RIFF size, the length for the data size.
    m_dataLength = before + tailBytes;
    return S_OK;
}

HRESULT CRiffWaveFile::WriteLoopChunks() {
    const std::vector<BYTE> chunks = BuildWaveLoopChunks(m_acid, m_strc);
    if (chunks.empty()) return AUDERR_WAVE_WRITE;
    const DWORD at = WaveLoopChunksOffset(m_position);
    // The skipped byte is written (zero) so the file holds no stale byte there; unbuffered files
    // write whole pages, their chunks start on a page boundary behind the tail padding.
    const DWORD lead = at - m_position;
    const DWORD bytes = lead + static_cast<DWORD>(chunks.size());
    const DWORD span = IsDirect() ? static_cast<DWORD>(RoundUp(bytes, PageBytes())) : bytes;
    CVirtualPages scratch;
    if (!scratch.SetBufSize(span)) return AUDERR_WAVE_WRITE;
    std::memcpy(scratch.GetBase() + lead, chunks.data(), chunks.size());
    if (!WriteAt(scratch.GetBase(), span, m_position, true)) return AUDERR_WAVE_WRITE;
    // The end of the chunks, not of the page written: the RIFF size is taken from this value and
    // must not count the zeros that fill the page.
    m_position = at + static_cast<DWORD>(chunks.size());
    return S_OK;
}

HRESULT CRiffWaveFile::PatchHeaders() {
    // ReadAt takes the read lock while this lock is held. Code that already holds the read lock
    // must not come here, or two threads could wait for each other.
    std::lock_guard<std::mutex> lock(HeaderLock());
    BYTE* page = HeaderPage().GetBase();
    if (!page) return AUDERR_WAVE_HEADER;
    const DWORD end = m_position;
    DWORD done = 0;
    // The page is read back rather than built again, so the sizes change and the rest of the
    // header stays as written.
    if (!ReadAt(page, PageBytes(), m_waveStart, &done) || done != PageBytes()) return AUDERR_WAVE_HEADER;
    // A RIFF size leaves out its own 8-byte head: a wave at 0 whose data begins at 4096 and ends
    // at 5096 gets 5088.
    PatchWaveHeaderSizes(page, PageBytes(), end - m_waveStart - 8, m_dataLength);
    if (!WriteAt(page, PageBytes(), m_waveStart, true)) return AUDERR_WAVE_HEADER;
    // For an appended wave the RIFF header at the start of the file has to grow too, so that it
    // covers everything up to the new end. It is patched after the wave's own header.
    if (m_waveStart != 0) {
        if (!ReadAt(page, PageBytes(), 0, &done) || done < 12) return AUDERR_WAVE_HEADER;
        PatchRiffSize(page, end - 8);
        if (!WriteAt(page, PageBytes(), 0, true)) return AUDERR_WAVE_HEADER;
        m_waveStart = 0;
    }
    // A closed file is on the disk, samples and sizes.
    if (m_file != INVALID_HANDLE_VALUE && !m_io.Flush(m_file)) return AUDERR_WAVE_WRITE;
    return S_OK;
}

bool CRiffWaveFile::ReleaseHandles() {
    // A read ahead still writes into its caller's buffer: it ends before the handles go.
    while (!m_ahead.empty()) EndReadAhead(nullptr);
    if (m_aheadFile != INVALID_HANDLE_VALUE) m_io.CloseFile(m_aheadFile);
    m_aheadFile = INVALID_HANDLE_VALUE;
    if (m_cachedFile != INVALID_HANDLE_VALUE) m_io.CloseFile(m_cachedFile);
    m_cachedFile = INVALID_HANDLE_VALUE;
    if (m_stream != INVALID_HANDLE_VALUE) m_io.CloseFile(m_stream);
    m_stream = INVALID_HANDLE_VALUE;
    if (m_overlapped) {
        // The running transfer uses both the record and its event, so it ends before either goes.
        if (m_inFlight) FinishInFlight();
        if (m_overlapped->hEvent) CloseHandle(m_overlapped->hEvent);
        m_overlapped.reset();
    }
    // The working handle goes last, after the transfers on it have ended; its result alone is
    // returned, as the other handles carry no writes.
    const bool closed = m_file == INVALID_HANDLE_VALUE || m_io.CloseFile(m_file);
    m_file = INVALID_HANDLE_VALUE;
    return closed;
}

// A failed step still finishes what it can (the samples that reached the disk are kept, with
// sizes that say so), closes the file and reports the failure: nothing is lost silently.
STDMETHODIMP CRiffWaveFile::Close() {
    // Makes a second close harmless, such as the destructor's after an explicit one.
    if (!IsOpen()) return S_OK;
    HRESULT result = S_OK;
    // Remembered because the next line ends the registration, while the steps below still depend
    // on it.
    const bool wasRegistered = m_registered;
    SetWriterRegistration(false);
    if ((m_mode & (AUDFILE_WRITE | AUDFILE_CREATE)) && m_writeBuffer.GetBase()) {
        if (m_inFlight) FinishInFlight();
        if (wasRegistered && m_pendingHalf.load(std::memory_order_acquire)) WritePendingHalf(true);
        if (m_hasFormat) {
            // A registered writer fills both halves, so a fill level at or past the half means the
            // tail lies in the second one: 140000 with halves of 131072 leaves 8928 bytes from
            // offset 131072. Otherwise the tail starts at 0, since Write uses the first half
            // alone.
            const DWORD tailStart = wasRegistered && m_fill >= m_half ? m_half : 0;
            result = WriteTail(tailStart, m_fill - tailStart);
            if (SUCCEEDED(result) && m_hasLoop) {
                // The frame count is final just now, after WriteTail, so the tempo is worked out
                // again before the record goes to the file.
                RefreshLoopTempo();
                result = WriteLoopChunks();
            }
            // Runs even when the tail or the loop chunks failed, so the header matches what was
            // written. The earlier error is the one kept.
            HRESULT patched = PatchHeaders();
            if (SUCCEEDED(result)) result = patched;
        }
        // An error recorded while streaming surfaces here, if the closing steps themselves went
        // well.
        if (SUCCEEDED(result) && FAILED(m_writeError)) result = m_writeError;
        m_fill = 0;
        m_pendingHalf.store(0);
        m_writeBuffer.SetBufSize(0);
    }
    m_waveStart = 0;
    // A written file whose close fails may not hold what was written.
    const bool written = (m_mode & (AUDFILE_WRITE | AUDFILE_CREATE)) != 0;
    if (!ReleaseHandles() && written && SUCCEEDED(result)) result = AUDERR_FILE_106;
    // The handles are gone by now, so the object counts as closed even when an error is returned;
    // calling Close again does not retry.
    if (FAILED(result)) {
        ReportError(result, m_name.c_str());
        return Fail(result);
    }
    return S_OK;
}

// ---- Streaming ---------------------------------------------------------------------------------

STDMETHODIMP_(HANDLE) CRiffWaveFile::GetStreamHandle() {
    if (!IsOpen()) return INVALID_HANDLE_VALUE;
    // Duplicated at the first request and handed out again after that. The object owns the copy
    // and closes it in ReleaseHandles, so the caller must not close it.
    if (m_stream == INVALID_HANDLE_VALUE) {
        HANDLE copy = INVALID_HANDLE_VALUE;
        if (!m_io.Duplicate(m_file, &copy)) return INVALID_HANDLE_VALUE;
        m_stream = copy;
    }
    return m_stream;
}

// Delivers the requested frames piece by piece through the callback, each piece ending where a
// cached range or slot length ends. Returns the frames delivered, fewer than requested at the end
// of the data, or -1 as soon as a piece fails; request->framesDelivered then still tells how many
// came before it.
STDMETHODIMP_(LONG) CRiffWaveFile::ReadStream(LONG framePosition, DWORD, StreamReadRequest* request,
                                              IStreamReadCallback* callback) {
    const DWORD align = BlockAlign();
    if (!request || !callback || align == 0 || framePosition < 0) return -1;
    LONG sourceWidth = 32;
    request->file = this;
    request->framesDelivered = 0;
    request->sourceWidth = &sourceWidth;
    ULONGLONG position = m_dataOffset + static_cast<ULONGLONG>(framePosition) * align;
    // Only the frames the data holds: a cached range reaches into what follows them.
    const ULONGLONG end = ULONGLONG(m_dataOffset) + m_dataLength / align * align;
    const ULONGLONG held = position < end ? end - position : 0;
    ULONGLONG wanted =
        std::min(static_cast<ULONGLONG>(std::max<LONG>(0, request->framesRequested)) * align, held);
    while (wanted > 0 && position <= 0xFFFFFFFFull) {
        BYTE* buffer = nullptr;
        DWORD offset = 0, length = 0;
        CWaveStreamCache* cache = m_services.streamCache;
        const bool cached = cache && cache->FindRange(this, static_cast<DWORD>(position), &buffer, &offset, &length);
        if (!cached) {
            offset = static_cast<DWORD>(position);
            // Without a cached range the piece is bounded by the slot size, or by 128 KB when
            // there are no slots.
            length = cache && cache->GetSlotSize() ? cache->GetSlotSize() : 128 * 1024;
        }
        ULONGLONG piece = std::min<ULONGLONG>(wanted, offset + static_cast<ULONGLONG>(length) - position);
        piece = piece / align * align;
        // A range that ends inside a frame would give a piece of 0 bytes and the loop would never
        // end, so one frame is taken instead.
        if (piece == 0) piece = std::min<ULONGLONG>(wanted, align);
        request->pieceFrames = static_cast<LONG>(piece / align);
        request->cache = cached && buffer ? buffer + (position - offset) : nullptr;
        if (FAILED(callback->DeliverPiece(request))) return -1;
        // Looked at after the callback, which may have changed the request or, through its
        // pointer, sourceWidth.
        const StreamDestination* d = request->destination;
        if (d && d->conversion == 0 && d->sampleWidth == 32 && m_services.settings.mix64 && sourceWidth == 32 &&
            request->buffer) {
            // Widened in place from the last value to the first, so none is overwritten unread.
            const LONG values = request->pieceFrames * d->valuesPerFrame;
            // Earlier pieces are already doubles, so the offset counts 8 bytes per value. The
            // piece's floats lie packed at the start of its own area, and the buffer needs room
            // for doubles.
            double* to = static_cast<double*>(request->buffer) +
                         static_cast<ULONGLONG>(request->framesDelivered) * d->valuesPerFrame;
            const float* from = reinterpret_cast<const float*>(to);
            // Value 3 is written over bytes 24 to 31, where floats 6 and 7 lay; going downwards,
            // both have been read by then.
            for (LONG i = values - 1; i >= 0; --i) {
                const float v = from[i];
                to[i] = v;
            }
        }
        request->framesDelivered += request->pieceFrames;
        position += piece;
        wanted -= piece;
    }
    return request->framesDelivered;
}
