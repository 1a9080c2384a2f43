// The waveform overview of a reference: its ".WOV" name, opening one found on disk, building a
// new one block by block into a mapped file, trimming the cache folder and deleting overviews.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/files/FindDataArray.h"
#include "audio/files/VirtualPages.h"
#include "audio/files/WaveFormat.h"
#include "audio/files/WaveFile.h"
#include "audio/files/refs/FileRef.h"
#include "foundation/PathUtil.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/File.h"
#include "platform/win/FileMapping.h"
#include "platform/win/Memory.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace {

// Alignment of the build's read blocks, and the header share in the size estimate of
// TrimOverviewCache.
const DWORD kOverviewPage = 4096;
// A span the build reads at once: eight read buffers and the sectors an unbuffered read adds
// around them. Fewer, larger reads keep the disk busy.
const DWORD kOverviewSpanBytes = 8 * CFileRefTable::kReadBufferBytes + 2 * kOverviewPage;
// One span is being scanned while up to three are read ahead.
const int kOverviewSpans = 4;

bool OverviewIsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Stays unsupported by default, so an early return from LayoutOf means that no overview is made.
struct OverviewLayout {
    bool supported = false;
    bool floatingPoint = false;
    WORD channels = 0;
    WORD sampleBytes = 0;  // of the audio
    WORD peakBytes = 0;    // B
};

// Only mono and stereo 16-, 24-, 32-bit integer and 32-bit float audio gets an overview.
OverviewLayout LayoutOf(const WAVEFORMATEXTENSIBLE& x) {
    OverviewLayout l;
    const WAVEFORMATEX& f = x.Format;
    // The block must divide evenly among the channels, or the sample size below would be wrong.
    if (f.nChannels < 1 || f.nChannels > 2 || f.nBlockAlign == 0 || f.nBlockAlign % f.nChannels) return l;
    const WORD encoding = WaveFormatEncoding(&f);
    l.channels = f.nChannels;
    l.sampleBytes = WORD(f.nBlockAlign / f.nChannels);
    if (encoding == WAVE_FORMAT_IEEE_FLOAT) {
        l.floatingPoint = true;
        l.supported = l.sampleBytes == 4;
        l.peakBytes = 4;
    } else if (encoding == WAVE_FORMAT_PCM) {
        l.supported = l.sampleBytes >= 2 && l.sampleBytes <= 4;
        // Mono above 16 bits keeps 4 bytes per value; other integer audio keeps 2. So 24-bit mono
        // takes 2 x 4 = 8 bytes for a minimum and maximum, and 24-bit stereo takes 2 x 2 x 2 = 8
        // as well.
        l.peakBytes = (l.sampleBytes > 2 && l.channels == 1) ? 4 : 2;
    }
    return l;
}

// The audio's format as the ".WOV" keeps it: B bytes per peak value, all of them valid.
WAVEFORMATEXTENSIBLE OverviewFormat(const WAVEFORMATEXTENSIBLE& audio, const OverviewLayout& l) {
    // Starts from the audio's format so that the sample rate, channel count and any extensible
    // fields carry over; just the sizes below change.
    WAVEFORMATEXTENSIBLE out = audio;
    WAVEFORMATEX& f = out.Format;
    f.wBitsPerSample = WORD(8 * l.peakBytes);
    f.nBlockAlign = WORD(l.channels * l.peakBytes);
    f.nAvgBytesPerSec = DWORD(f.nBlockAlign) * f.nSamplesPerSec;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        out.Samples.wValidBitsPerSample = f.wBitsPerSample;
    else
        f.cbSize = 0;
    return out;
}

// Gives 0 when the file cannot be opened or its time cannot be read; the overview name then ends
// in nine zeros before its extension.
ULONGLONG LastWriteTimeOf(LPCWSTR path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FILETIME write{};
    const BOOL ok = GetFileTime(h, nullptr, nullptr, &write);
    CloseHandle(h);
    return ok ? (ULONGLONG(write.dwHighDateTime) << 32) | write.dwLowDateTime : 0;
}

// Sets the file times to now, because TrimOverviewCache orders the cache by last write and a used
// overview should rank as recent. A failure is ignored, since the overview can still be read.
void TouchOverview(LPCWSTR path) {
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    SetFileTime(h, &now, &now, &now);
    CloseHandle(h);
}

// Holds nest on one thread, as Enqueue does into StartThread and Run into FinishOverview, so the
// lock has to be re-entrant.
class QueueLockHold {
public:
    explicit QueueLockHold(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~QueueLockHold() { m_lock.Unlock(); }
    QueueLockHold(const QueueLockHold&) = delete;
    QueueLockHold& operator=(const QueueLockHold&) = delete;

private:
    CCritSec& m_lock;
};

}  // namespace

// Builds the name from the picture folder, the audio's file name with other characters than
// letters and digits turned to dashes, and the audio's write time. "kick.wav" becomes "kick-wav",
// loses its last three characters and gives "kick-", the time in hex and ".WOV". Audio written
// again gets another name, so an old overview does not answer for it. The name is kept until
// DeleteOverview clears it.
HRESULT CFileRef::MakeOverviewName() {
    if (!m_overviewPath.empty()) return S_OK;
    std::u16string name = m_table.Settings().pictureDir + u"\\";
    const LONG limit = m_table.FileSys().GetMaxPathLength() - 7;
    size_t at = m_path.size();
    while (at > 0 && !OverviewIsSeparator(m_path[at - 1])) --at;
    const size_t nameStart = name.size();
    for (size_t i = at; i < m_path.size() && LONG(name.size()) + 1 < limit; ++i)
        name += iswalnum(m_path[i]) ? m_path[i] : u'-';
    // The lower bound keeps the folder whole when the file name has fewer than three characters;
    // the name is then just the stamp.
    name.resize(std::max(nameStart, name.size() >= 3 ? name.size() - 3 : 0));
    const ULONGLONG time = LastWriteTimeOf(m_path.c_str());
    char stamp[32];
    // The low half is padded to eight digits so that two times cannot give the same text: high
    // 0x1d and low 5 give "1d00000005".
    std::snprintf(stamp, sizeof stamp, "%x%08x", unsigned(time >> 32), unsigned(time & 0xFFFFFFFFu));
    for (const char* p = stamp; *p; ++p) name += char16_t(*p);
    name += u".WOV";
    m_overviewPath = name;
    return S_OK;
}

// Needs a name made by MakeOverviewName, since it cuts the four characters of ".WOV": "x.WOV"
// gives "x.WO~".
std::u16string CFileRef::BuildPath() const {
    // Same folder, so the finished build is renamed into place; the extension keeps it out of
    // the cache's "*.WOV" listing while it is incomplete.
    return m_overviewPath.substr(0, m_overviewPath.size() - 4) + u".WO~";
}

// Returns 1 when the overview state already exists or a fitting file was found, and 0 when a build
// was queued or no overview file applies. The caller tells these apart by IsQueued, m_peakCount
// and m_noOverviewFile.
HRESULT CFileRef::OpenOverview() {
    if (!m_file) return 0;
    const LONG frames = m_file->GetLength();
    {
        // Looked at under the queue lock because the worker resets m_build when a build fails.
        QueueLockHold hold(m_table.Renderer().GetQueueLock());
        if (m_build) return 1;
    }
    if (frames <= 0) return 0;
    WAVEFORMATEXTENSIBLE format{};
    if (FAILED(m_file->CopyWaveFormat(&format.Format, sizeof format))) return EngineFail(AUDERR_ENGINE);
    const OverviewLayout layout = LayoutOf(format);
    auto state = std::unique_ptr<PeakScanState>(new (std::nothrow) PeakScanState);
    if (!state) return EngineFail(E_OUTOFMEMORY);
    HRESULT hr = MakeOverviewName();
    if (FAILED(hr)) return EngineFail(hr);
    const LONG zoom = m_table.Settings().picCacheZoom;
    // One peak for each picCacheZoom frames, rounded down but at least 1: 441000 frames at a zoom
    // of 256 give 1722.
    LONG expected = std::max<LONG>(1, frames / zoom);
    IFileSys& fs = m_table.FileSys();
    if (layout.supported && expected < frames && fs.FileExists(m_overviewPath.c_str())) {
        // Only an overview of the right peak count and layout is taken; any other is rebuilt.
        IFile* wov = nullptr;
        bool valid = false;
        if (SUCCEEDED(fs.OpenFile(m_overviewPath.c_str(), AUDFILE_READ, 2, 0, &wov)) && wov) {
            WAVEFORMATEX f{};
            // Each peak takes two frames in the file, its minimums and then its maximums, so 1722
            // peaks must show as 3444.
            const LONG rows = wov->GetLength();
            valid = SUCCEEDED(wov->CopyWaveFormat(&f, 18)) && rows == 2 * expected &&
                    f.nChannels == layout.channels && f.wBitsPerSample == 8 * layout.peakBytes;
            wov->Release();
        }
        if (valid) {
            m_peakCount = expected;
            TouchOverview(m_overviewPath.c_str());
            QueueLockHold hold(m_table.Renderer().GetQueueLock());
            // No scan runs on this state. Its presence marks the overview as settled, so the next
            // call returns 1 at the first check.
            m_build = std::move(state);
            return 1;
        }
        // Removed so that the finished build can be renamed to this name.
        fs.DeleteFile(m_overviewPath.c_str());
    }
    // Detached from the engine no overview is built.
    if (!layout.supported || expected >= frames || m_table.IsOrphaned()) {
        // No overview file: every peak comes from the audio itself.
        m_peakCount = frames;
        m_noOverviewFile = true;
        QueueLockHold hold(m_table.Renderer().GetQueueLock());
        m_build = std::move(state);
        return 0;
    }
    m_peakCount = expected;
    m_noOverviewFile = false;
    hr = Reopen();
    if (FAILED(hr)) return hr;
    {
        QueueLockHold hold(m_table.Renderer().GetQueueLock());
        // Set before queueing and under the same lock, because the worker may take the reference
        // as soon as it is free and CreateOverview fails without a build state.
        m_build = std::move(state);
        // Not queued before: a reference in the queue always has its build state.
        if (!m_table.Renderer().Enqueue(this)) {
            // Enqueue adds the reference before it starts the thread, so a failed start leaves it
            // in the queue and it has to be taken out again.
            m_table.Renderer().Dequeue(this);
            m_build.reset();
            return EngineFail(E_OUTOFMEMORY);
        }
    }
    return 0;
}

// The first step of a build, called by Run on the worker. It opens the audio, makes room in the
// cache, creates and maps the file and prepares the scan, but reads no audio frames. Once m_view
// is set, later turns go to StepOverview; any failure ends in FinishOverview.
HRESULT CFileRef::CreateOverview() {
    IFileSys& fs = m_table.FileSys();
    if (!m_audioReader &&
        (FAILED(fs.OpenFile(m_path.c_str(), AUDFILE_READ | AUDFILE_DIRECT, 2, 0, &m_audioReader)) || !m_audioReader))
        return EngineFail(AUDERR_FILE_103);
    const LONG frames = m_audioReader->GetLength();
    if (!m_table.ReadBuffer()) return EngineFail(E_UNEXPECTED);
    if (!m_build || frames <= 0) return EngineFail(E_UNEXPECTED);
    // Done before the new file exists; the trim already counts the size this overview will need.
    TrimOverviewCache();
    WAVEFORMATEXTENSIBLE format{};
    if (FAILED(m_audioReader->CopyWaveFormat(&format.Format, sizeof format))) return EngineFail(AUDERR_ENGINE);
    const OverviewLayout layout = LayoutOf(format);
    if (!layout.supported) return EngineFail(AUDERR_ENGINE);
    const LONG n = m_peakCount;
    const WAVEFORMATEXTENSIBLE wovFormat = OverviewFormat(format, layout);
    const std::u16string building = BuildPath();
    fs.DeleteFile(building.c_str());  // what a crashed build left
    // The file is laid out as the wave file object leaves a created overview: its header page
    // with the sizes of 2N frames, the data one page in, the length of 2N + 2 frames. It is
    // written through the mapping alone and made durable once, before the rename.
    const DWORD page = CVirtualPages::PageSize();
    const DWORD dataOffset = page;
    // Room for n + 1 cells, while the data size below covers n. For 16-bit stereo, 1722 peaks and
    // a page of 4096, the file has 4096 + 1723 x 8 = 17880 bytes and the data 13776.
    const ULONGLONG fileBytes = ULONGLONG(dataOffset) + 2ull * layout.peakBytes * (ULONGLONG(n) + 1) * layout.channels;
    const ULONGLONG dataBytes = 2ull * n * layout.peakBytes * layout.channels;
    // Keeps the size within a signed 32-bit number, so the casts to DWORD here and for m_viewBytes
    // lose nothing.
    if (fileBytes > 0x7FFFFFFFull) return EngineFail(AUDERR_FILE_103);
    std::vector<BYTE> header(page, 0);
    if (FAILED(BuildWaveHeaderPage(&wovFormat.Format, nullptr, false, page, header.data())))
        return EngineFail(AUDERR_FILE_103);
    // The first size leaves out the 8 bytes of the RIFF tag and of the size field itself: 4096 +
    // 13776 - 8 = 17864.
    PatchWaveHeaderSizes(header.data(), page, DWORD(dataOffset + dataBytes - 8), DWORD(dataBytes));
    const std::u16string folder = m_table.Settings().pictureDir;
    if (!folder.empty() && !fs.FileExists(folder.c_str())) CreateFolderPath(folder.c_str(), 0xFFFFFFFFu);
    HANDLE file = CreateFileW(building.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return EngineFail(AUDERR_FILE_103);
    LARGE_INTEGER size{};
    size.QuadPart = LONGLONG(fileBytes);
    HANDLE mapping = nullptr;
    // The file gets its full length first, because a mapping with a size of 0, 0 takes the current
    // length and an empty file cannot be mapped.
    if (SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file))
        mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    // Until the handles are stored in members, CloseBuildHandles knows nothing of them, so each
    // failing step here undoes the ones before it.
    if (!mapping) {
        CloseHandle(file);
        fs.DeleteFile(building.c_str());
        return EngineFail(AUDERR_FILE_103);
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        CloseHandle(file);
        fs.DeleteFile(building.c_str());
        return EngineFail(E_OUTOFMEMORY);
    }
    std::memcpy(view, header.data(), page);
    // From here on the handles belong to the object, and FinishBuild releases them even if a check
    // below fails.
    m_buildFile = file;
    m_mapping = mapping;
    m_view = static_cast<BYTE*>(view);
    m_viewBytes = DWORD(size.QuadPart);
    // The state was allocated by OpenOverview; it is cleared so that nothing of an earlier use
    // reaches the scan.
    PeakScanState& s = *m_build;
    s = PeakScanState{};
    s.total = frames;
    s.countdown[0] = s.countdown[1] = frames;
    s.source = m_table.ReadBuffer();
    // The scan writes its cells straight into the mapped file, right behind the header page.
    s.cursor = m_view + dataOffset;
    s.peakCount = n;
    s.position = 0;
    s.sampleBytes = layout.sampleBytes;
    s.channels = layout.channels;
    s.floatingPoint = layout.floatingPoint ? 1 : 0;
    s.wideMono = (layout.channels == 1 && layout.sampleBytes > 2 && !layout.floatingPoint) ? 1 : 0;
    const ULONGLONG cells = ULONGLONG(n) + 1;
    // The cells as the scan sizes them must fit into the bytes the file was given. Otherwise it
    // would write past the end of the view.
    const ULONGLONG end = ULONGLONG(dataOffset) + cells * DWORD(PeakCellBytes(s));
    if (end > m_viewBytes) return EngineFail(AUDERR_FILE_105);  // the file is not as it was made
    s.cellLimit = m_view + end;
    // Kept for the steps, which measure progress and turn frames into bytes with these values.
    m_buildFrames = frames;
    m_buildAlign = DWORD(layout.sampleBytes) * layout.channels;
    InitPeakScan(&s);
    return S_OK;
}

// Scans one block per call, so the queue lock is let go between blocks and other threads get their
// turn. Returns 0 while frames remain, 1 on the call after the last block and a failure code
// otherwise; Run finishes the build on any value but 0.
HRESULT CFileRef::StepOverview() {
    if (!m_table.ReadBuffer() || !m_audioReader || !m_build || !m_view) return EngineFail(E_UNEXPECTED);
    PeakScanState& s = *m_build;
    if (s.position >= m_buildFrames) return 1;
    // If this allocation fails, the build still goes on: each block is then read into the table's
    // shared buffer, with no read-ahead.
    if (!m_buildBlocks) {
        m_buildBlocks = static_cast<BYTE*>(std::aligned_alloc(kOverviewPage, kOverviewSpans * kOverviewSpanBytes));
        m_spanFrames = m_spanUsed = 0;
    }
    // Null for another kind of file; then every block comes through the plain Read below.
    auto* wave = dynamic_cast<CRiffWaveFile*>(m_audioReader);
    CCritSec& peakLock = m_table.PeakLock();
    // ComputePeaks takes the same lock, so peak requests and the build do not use the shared read
    // buffer at once.
    peakLock.Lock();
    const LONG perBlock = LONG(CFileRefTable::kReadBufferBytes / m_buildAlign);
    // The two pages left out are the room for sector rounding. A full span lasts eight steps, plus
    // a short one where the frame size does not divide the read buffer evenly.
    const LONG perSpan = LONG((kOverviewSpanBytes - 2 * kOverviewPage) / m_buildAlign);
    HRESULT hr = S_OK;
    if (m_spanUsed >= m_spanFrames) {
        // The span read ahead in an earlier step; one that came short or failed ends the reads
        // behind it, and the block is read now.
        m_spanFrames = m_spanUsed = 0;
        if (m_aheadCount > 0 && wave) {
            // The same length that was asked for when this read began: spans are queued without
            // gaps, so the oldest pending one starts at s.position.
            const LONG expected = std::min(perSpan, m_buildFrames - s.position);
            const BYTE* data = nullptr;
            const LONG got = wave->EndReadAhead(&data);
            --m_aheadCount;
            // The ring moves on even when the read came short, because that slot's read is over
            // either way.
            m_spanBlock = (m_spanBlock + 1) % kOverviewSpans;
            if (got == expected) {
                m_spanData = data;
                m_spanFrames = got;
            } else {
                // Collects the other pending reads, so their slots are free again before new reads
                // go into them.
                EndBuildReadAhead();
            }
        }
        // Reached on the first step and after a read-ahead that failed. One block is enough to go
        // on with, and reading ahead resumes behind it.
        if (m_spanFrames == 0) {
            BYTE* into = m_buildBlocks ? m_buildBlocks + m_spanBlock * kOverviewSpanBytes : m_table.ReadBuffer();
            const LONG got = m_audioReader->Read(s.position, AUDFILE_SEEK_BEGIN, into,
                                                 std::min<LONG>(perBlock, m_buildFrames - s.position));
            if (got > 0) {
                m_spanData = into;
                m_spanFrames = got;
                m_aheadNext = s.position + got;
            } else {
                hr = EngineFail(AUDERR_FILE_105);
            }
        }
        // The next spans come in while this one is scanned (and while the worker waits).
        while (SUCCEEDED(hr) && wave && m_buildBlocks && m_aheadCount < kOverviewSpans - 1 &&
               m_aheadNext < m_buildFrames) {
            const LONG n = std::min(perSpan, m_buildFrames - m_aheadNext);
            // Pending spans sit in the slots after the current one: with slot 2 in use and one
            // read pending, the next goes to (2 + 1 + 1) % 4 = 0. At most three are pending, so
            // the span being scanned is not overwritten.
            BYTE* into = m_buildBlocks + ((m_spanBlock + 1 + m_aheadCount) % kOverviewSpans) * kOverviewSpanBytes;
            // A refused read leaves m_aheadNext where it is, so no frames are skipped; what is not
            // read ahead is read directly in a later step.
            if (!wave->BeginReadAhead(m_aheadNext, into, kOverviewSpanBytes, n)) break;
            ++m_aheadCount;
            m_aheadNext += n;
        }
    }
    if (SUCCEEDED(hr)) {
        const LONG take = std::min(perBlock, m_spanFrames - m_spanUsed);
        s.source = m_spanData + size_t(m_spanUsed) * m_buildAlign;
        s.blockFrames = take;
        hr = EngineFail(RunPeakKernel(&s));
        if (SUCCEEDED(hr)) {
            // Moves on only after the block was scanned, since the position decides both the next
            // read and the end of the build.
            s.position += take;
            m_spanUsed += take;
        }
    }
    if (FAILED(hr)) {
        // No read may stay pending, as the blocks it writes into are freed when the failed build
        // is closed.
        EndBuildReadAhead();
        m_spanFrames = m_spanUsed = 0;
    }
    peakLock.Unlock();
    return FAILED(hr) ? hr : 0;
}

// Collects every pending read and drops its data. It must run while the reader that began the
// reads is still open and before m_buildBlocks is freed.
void CFileRef::EndBuildReadAhead() {
    auto* wave = dynamic_cast<CRiffWaveFile*>(m_audioReader);
    for (; m_aheadCount > 0; --m_aheadCount)
        if (wave) wave->EndReadAhead(nullptr);
}

// Can be called when nothing is open, as each handle is tested and then cleared. It has to come
// before the build file is renamed or deleted, because the open handle shares the file for reading
// only.
void CFileRef::CloseBuildHandles() {
    EndBuildReadAhead();
    std::free(m_buildBlocks);
    m_buildBlocks = nullptr;
    m_spanData = nullptr;
    m_spanFrames = m_spanUsed = 0;
    m_spanBlock = 0;
    if (m_view) {
        // The finished pages are flushed while still mapped, ahead of the rename in FinishBuild.
        FlushViewOfFile(m_view, 0);
        UnmapViewOfFile(m_view);
    }
    if (m_mapping) CloseHandle(m_mapping);
    if (m_buildFile) CloseHandle(m_buildFile);
    m_view = nullptr;
    m_mapping = nullptr;
    m_buildFile = nullptr;
    m_viewBytes = 0;
}

// Deletes cached overviews in the order of their last write until the folder fits the limit.
// Failures to delete are not reported, so a full cache does not stop a build.
HRESULT CFileRef::TrimOverviewCache() {
    const FileRefSettings& settings = m_table.Settings();
    const std::u16string folder = settings.pictureDir + u"\\";
    CFindDataArray list;
    const INT_PTR count =
        list.FindFiles((folder + u"*.WOV").c_str(), std::max<INT_PTR>(16, 16 * INT_PTR(settings.picCacheMB)),
                       FILE_ATTRIBUTE_DIRECTORY, 0);
    // Starts with an estimate for the overview about to be built, one page and four bytes per
    // peak: 4096 + 6888 + 4 = 10988 for 1722 peaks.
    LONGLONG total = LONGLONG(kOverviewPage) + 4LL * m_peakCount + 4;
    // The low half of the size is enough, since CreateOverview makes no file of 2 GB or more.
    for (INT_PTR i = 0; i < count; ++i) total += list[i].nFileSizeLow;
    // Megabytes to bytes, in 64 bits: a setting of 64 gives 67108864.
    const LONGLONG limit = LONGLONG(settings.picCacheMB) * (1LL << 20);
    if (count == 0 || total <= limit) return S_OK;
    list.Sort(CFindDataArray::kByLastWrite);
    for (INT_PTR i = 0; i < count && total > limit; ++i) {
        const std::u16string path = folder + list[i].cFileName;
        // One this process holds open stays, as the system would refuse to delete it.
        if (m_table.OverviewInUse(path.c_str())) continue;
        m_table.FileSys().DeleteFile(path.c_str());
        total -= list[i].nFileSizeLow;
    }
    return S_OK;
}

// Removes the overview file, any unfinished build and the zoom levels made from it, so that the
// next request starts from the audio as it is then.
HRESULT CFileRef::DeleteOverview() {
    IFileSys& fs = m_table.FileSys();
    if (m_build) {
        // Run holds the queue lock for a whole step, so this returns only after a running step has
        // ended; the handles can then be closed without the worker using them.
        m_table.Renderer().Dequeue(this);
        if (m_view) {
            CloseBuildHandles();
            fs.DeleteFile(BuildPath().c_str());
        }
        {
            QueueLockHold hold(m_table.Renderer().GetQueueLock());
            m_build.reset();
        }
        // The reader is let go before the file is deleted, as an open file could refuse it.
        if (m_peakReader) m_peakReader->Release();
        m_peakReader = nullptr;
        if (fs.FileExists(m_overviewPath.c_str())) fs.DeleteFile(m_overviewPath.c_str());
    } else {
        // Without a build state the name may not have been made yet, but an overview from an
        // earlier run can still be on disk.
        HRESULT hr = MakeOverviewName();
        if (FAILED(hr)) return EngineFail(hr);
        if (fs.FileExists(m_overviewPath.c_str())) fs.DeleteFile(m_overviewPath.c_str());
    }
    // Makes the next MakeOverviewName read the audio's write time again.
    m_overviewPath.clear();
    m_peakCount = 0;
    m_noOverviewFile = false;
    // Levels made from the old overview would answer for audio that is gone.
    for (OverviewLevel& level : m_levels) {
        // Zero matches no request, because GetPeaks demands at least 1, and a last use of 0 puts
        // the level first in line for reuse.
        level.framesPerCell = 0.0;
        level.lastUse = 0;
        // Covers every LONG; the lowest one is written as a difference because 0x80000000 would be
        // an unsigned literal.
        level.computedChunks.RemoveRange(-0x7FFFFFFF - 1, 0x7FFFFFFF);
    }
    return S_OK;
}

// ---- the renderer --------------------------------------------------------------------------------

CFileRef::CRenderer::CRenderer(CFileRefTable& table) : m_table(table) { m_queueLock.Create(); }

// The worker calls back into this object, so it is stopped before the queue and its lock go away.
CFileRef::CRenderer::~CRenderer() { StopThread(); }

// FALSE means either that the reference was queued already or that the thread did not start; in
// the second case the reference stays in the queue and the caller takes it out.
BOOL CFileRef::CRenderer::Enqueue(CFileRef* ref) {
    QueueLockHold hold(m_queueLock);
    if (std::find(m_queue.begin(), m_queue.end(), ref) != m_queue.end()) return FALSE;
    m_queue.push_back(ref);
    return StartThread();
}

// Makes the worker on first need and wakes one that was paused when the queue ran empty.
BOOL CFileRef::CRenderer::StartThread() {
    QueueLockHold hold(m_queueLock);
    if (!m_worker) {
        auto worker = std::unique_ptr<CAudWorkerThread>(new (std::nothrow) CAudWorkerThread);
        if (!worker) return FALSE;
        worker->SetTimeout(1);
        worker->SetClient(this);
        // On failure the worker is dropped while m_worker is still null, so the next call tries
        // with a new one.
        if (!worker->Start()) return FALSE;
        // In a real-time process a normal thread runs at base priority 24, and an idle one at 16,
        // so the build gives way to the other threads there.
        const bool realTime = GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS;
        SetThreadPriority(worker->GetThreadHandle(), realTime ? THREAD_PRIORITY_IDLE : THREAD_PRIORITY_NORMAL);
        m_worker = std::move(worker);
    }
    m_worker->Resume();
    return TRUE;
}

// Returns TRUE whether or not the reference was queued, so callers need not check first. The
// worker sleeps once nothing is left.
BOOL CFileRef::CRenderer::Dequeue(CFileRef* ref) {
    QueueLockHold hold(m_queueLock);
    auto it = std::find(m_queue.begin(), m_queue.end(), ref);
    if (it != m_queue.end()) m_queue.erase(it);
    if (m_queue.empty() && m_worker) m_worker->Pause();
    return TRUE;
}

BOOL CFileRef::IsOverviewQueued() { return m_table.Renderer().IsQueued(this); }

// Besides answering, this retires the worker when the queue is empty; the next Enqueue starts a
// new one. Do not call it with the queue lock held, because it waits for the worker to stop.
BOOL CFileRef::CRenderer::IsQueued(CFileRef* ref) {
    std::unique_ptr<CAudWorkerThread> idle;
    {
        QueueLockHold hold(m_queueLock);
        if (!m_queue.empty()) return std::find(m_queue.begin(), m_queue.end(), ref) != m_queue.end();
        idle = std::move(m_worker);
    }
    // Stopped outside the lock: the worker may be waiting for it in Run.
    if (idle) idle->Stop();
    return FALSE;
}

void CFileRef::CRenderer::StopThread() {
    std::unique_ptr<CAudWorkerThread> worker;
    {
        QueueLockHold hold(m_queueLock);
        // Taken out under the lock and stopped outside it, for the same reason as in IsQueued.
        worker = std::move(m_worker);
    }
    if (worker) worker->Stop();
}

// One turn of the worker: a single step for the reference at the front, with the queue lock held
// throughout. References behind it wait until that build has finished or failed.
DWORD CFileRef::CRenderer::Run() {
    QueueLockHold hold(m_queueLock);
    if (m_queue.empty()) return 1;
    // The reference keeps its place at the front, and the build goes on in a later turn.
    if (m_table.Activity().IsEngineBusy()) return 0;
    CFileRef* ref = m_queue.front();
    // The mapped view tells whether the build has been set up.
    const HRESULT hr = ref->m_view ? ref->StepOverview() : ref->CreateOverview();
    if (hr != 0) FinishOverview(ref, hr < 0);
    return 0;
}

// Takes the reference out of the queue before closing the build, so that IsQueued no longer
// reports it and GetPeaks can use the result.
void CFileRef::CRenderer::FinishOverview(CFileRef* ref, BOOL failed) {
    QueueLockHold hold(m_queueLock);
    auto it = std::find(m_queue.begin(), m_queue.end(), ref);
    if (it != m_queue.end()) m_queue.erase(it);
    if (m_queue.empty() && m_worker) m_worker->Pause();
    ref->FinishBuild(failed != FALSE);
}

// Closes the build and either gives the file its cache name or removes it. On success m_build
// stays set, so OpenOverview returns 1 from then on, and the audio reader is kept for peaks at
// fine zooms.
HRESULT CFileRef::FinishBuild(bool failed) {
    const bool wasMapped = m_view != nullptr;
    CloseBuildHandles();
    IFileSys& fs = m_table.FileSys();
    const std::u16string building = BuildPath();
    HRESULT hr = S_OK;
    if (!failed && wasMapped) {
        // Only a whole overview takes the cache name; a crash leaves the build name behind.
        hr = fs.RenameFile(building.c_str(), m_overviewPath.c_str());
        // An overview that could not be renamed cannot be found by its name, so it is treated like
        // a failed build.
        if (FAILED(hr)) failed = true;
    }
    if (failed || !wasMapped) {
        if (wasMapped || failed) fs.DeleteFile(building.c_str());
        // No build state left: the next request tries again.
        m_build.reset();
        // Zero makes GetPeaks answer 1, peaks not there yet, until a later request queues a new
        // build.
        m_peakCount = 0;
        if (m_audioReader) m_audioReader->Release();
        m_audioReader = nullptr;
        return failed ? E_FAIL : hr;
    }
    return S_OK;
}
