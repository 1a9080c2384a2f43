// Peak requests of a reference: straight from the audio at fine zooms, else from an in-memory
// zoom level filled chunk by chunk from the ".WOV" overview.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/engine/EngineError.h"
#include "audio/files/WaveFile.h"
#include "audio/files/refs/FileRef.h"
#include "foundation/DebugLog.h"
#include "foundation/MathUtil.h"
#include "platform/mm/WaveFormat.h"

namespace {

// Levels are filled and marked as computed in units of this many overview peaks.
const LONG kChunkPeaks = 16384;

// Whatever is not PCM counts as float here.
bool FormatIsFloat(const WAVEFORMATEXTENSIBLE& x) { return WaveFormatEncoding(&x.Format) != WAVE_FORMAT_PCM; }

// Ranges include their start but not their end. Chunk -1 is in none of them, so GetPeaks may ask
// for the chunk before chunk 0.
bool ChunkComputed(const CRangeSet& set, LONG chunk) {
    for (int i = 0; i < set.GetCount(); ++i) {
        const auto* r = set.GetRange(i);
        if (chunk >= r->start && chunk < r->end) return true;
    }
    return false;
}

// Each minimum the smaller, each maximum the larger.
void MergeCell(BYTE* cell, const BYTE* saved, bool floatingPoint, WORD channels) {
    // A cell holds the minimums of all channels, then the maximums: 16 bytes for float stereo, 8
    // for float mono.
    if (floatingPoint) {
        float a[4], b[4];
        const int n = 2 * channels;
        std::memcpy(a, cell, 4 * n);
        std::memcpy(b, saved, 4 * n);
        for (int i = 0; i < n; ++i) a[i] = i < channels ? std::min(a[i], b[i]) : std::max(a[i], b[i]);
        std::memcpy(cell, a, 4 * n);
    } else if (channels == 2) {
        // Integer stereo packs two 16-bit minimums and two 16-bit maximums into 8 bytes.
        int16_t a[4], b[4];
        std::memcpy(a, cell, 8);
        std::memcpy(b, saved, 8);
        for (int i = 0; i < 4; ++i) a[i] = i < 2 ? std::min(a[i], b[i]) : std::max(a[i], b[i]);
        std::memcpy(cell, a, 8);
    } else {
        // Integer mono uses one 32-bit minimum and one 32-bit maximum, also for 16-bit audio.
        int32_t a[2], b[2];
        std::memcpy(a, cell, 8);
        std::memcpy(b, saved, 8);
        a[0] = std::min(a[0], b[0]);
        a[1] = std::max(a[1], b[1]);
        std::memcpy(cell, a, 8);
    }
}

class PeakLockHold {
public:
    explicit PeakLockHold(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~PeakLockHold() { m_lock.Unlock(); }
    PeakLockHold(const PeakLockHold&) = delete;
    PeakLockHold& operator=(const PeakLockHold&) = delete;

private:
    CCritSec& m_lock;
};

}  // namespace

// Spreads the frames from first up to end over peakCount cells, one buffer load at a time; the
// scan state carries on from load to load, so a cell may span two of them. With reset false the
// first cell keeps what it already holds. The peak lock is held throughout because the read buffer
// is shared.
HRESULT CFileRef::ComputePeaks(IFile* file, LONG first, LONG end, void* cells, LONG peakCount, BOOL reset,
                               void* cellLimit) {
    if (!file || !cells) return EngineFail(E_INVALIDARG);
    PeakLockHold hold(m_table.PeakLock());
    WAVEFORMATEXTENSIBLE format{};
    HRESULT hr = file->CopyWaveFormat(&format.Format, sizeof format);
    if (FAILED(hr)) return EngineFail(hr);
    const WAVEFORMATEX& f = format.Format;
    BYTE* buffer = m_table.ReadBuffer();
    if (!buffer) return EngineFail(E_UNEXPECTED);
    if (f.nChannels == 0 || f.nBlockAlign == 0) return EngineFail(AUDERR_ENGINE);
    PeakScanState s;
    s.source = buffer;
    s.cursor = cells;
    s.cellLimit = cellLimit;
    s.peakCount = peakCount;
    // The length of the whole request, not of one read: 441000 frames into 1000 cells come to 441
    // frames each.
    s.total = s.countdown[0] = s.countdown[1] = end - first;
    s.sampleBytes = f.nBlockAlign / f.nChannels;
    s.channels = f.nChannels;
    s.floatingPoint = FormatIsFloat(format) ? 1 : 0;
    // Set for 16-bit mono too, unlike in CreateOverview, so mono integer cells in memory have 8
    // bytes whatever the sample size.
    s.wideMono = (f.nChannels == 1 && !s.floatingPoint) ? 1 : 0;
    if (!IsPeakLayoutKnown(s)) return EngineFail(E_INVALIDARG);  // before any cell is touched
    const LONG perRead = LONG(CFileRefTable::kReadBufferBytes / f.nBlockAlign);
    // Read through the file's own overlapped read, straight into the buffer: neither the read
    // cache's bounce buffer nor the process-wide read lock is held while the disk works, so the
    // disk reader of playback never waits for a peak request. Read where it is refused.
    auto* wave = dynamic_cast<CRiffWaveFile*>(file);
    bool firstBlock = true;
    for (LONG position = first; position < end;) {
        const LONG want = std::min(perRead, end - position);
        const BYTE* frames = buffer;
        LONG got = 0;
        if (wave && wave->BeginReadAhead(position, buffer,
                                         CFileRefTable::kReadBufferBytes + CFileRefTable::kReadBufferRoom, want))
            got = wave->EndReadAhead(&frames);
        else
            got = file->Read(position, AUDFILE_SEEK_BEGIN, buffer, want);
        // A read of nothing counts as a failure; otherwise this loop would not end on a truncated
        // file.
        if (got <= 0) return EngineFail(AUDERR_FILE_105);
        // Waits for the first successful read, so a file that cannot be read leaves the cells as
        // they were.
        if (firstBlock && reset) InitPeakScan(&s);
        firstBlock = false;
        s.source = frames;
        s.blockFrames = got;
        hr = RunPeakKernel(&s);
        if (FAILED(hr)) return EngineFail(hr);
        position += got;
    }
    return S_OK;
}

// Computes peaks from the audio alone, with no overview or zoom level, and moves the cursor past
// all count cells even if the scan fails.
HRESULT CFileRef::GetAudioPeaks(LONG first, LONG end, void** cursor, LONG count) {
    if (!cursor) return EngineFail(E_INVALIDARG);
    // GetPeaks answers a missing file with zeroed cells.
    if (!m_file) return GetPeaks(first, end, 1.0, cursor, count);
    const LONG frames = m_file->GetLength();
    if (frames < 0) return EngineFail(AUDERR_ENGINE);
    first = std::min(first, frames);
    end = std::min(end, frames);
    if (first > end || first < 0 || count < 0) return EngineFail(E_INVALIDARG);
    if (frames == 0 || first == end || count == 0) return 0;
    if (!*cursor) return EngineFail(E_INVALIDARG);
    WAVEFORMATEXTENSIBLE format{};
    HRESULT hr = m_file->CopyWaveFormat(&format.Format, sizeof format);
    if (FAILED(hr)) return EngineFail(hr);
    BYTE* caller = static_cast<BYTE*>(*cursor);
    // Cell size as in GetPeaks: 100 cells take 1600 bytes for float stereo and 800 for the rest.
    BYTE* callerEnd = caller + size_t(count) * ((FormatIsFloat(format) && format.Format.nChannels == 2) ? 16 : 8);
    // A reader of its own: the reference's readers may be in a build's hands on the worker.
    IFile* reader = nullptr;
    hr = m_table.FileSys().OpenFile(m_path.c_str(), AUDFILE_READ, 2, 0, &reader);
    if (FAILED(hr) || !reader) return EngineFail(FAILED(hr) ? hr : AUDERR_FILE_103);
    hr = ComputePeaks(reader, first, end, caller, count, TRUE, callerEnd);
    reader->Release();
    *cursor = callerEnd;
    return hr;
}

HRESULT CFileRef::EnsureLevels() {
    if (!m_levels.empty()) return S_OK;
    try {
        // At least two levels exist, whatever the setting says. An allocation failure is turned
        // into a result code here, so callers see no exception.
        m_levels.resize(size_t(std::max<LONG>(m_table.Settings().picCacheLevels, 2)));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Returns 0 when the cells are filled, 1 when the overview is not ready and the cells are
// untouched, or a failure code. The steps are to settle the overview, pick or recycle a zoom
// level, fill the chunks it lacks and scale its cells into the caller's.
HRESULT CFileRef::GetPeaks(LONG first, LONG end, double framesPerCell, void** cursor, LONG count) {
    if (!cursor) return EngineFail(E_INVALIDARG);
    if (!m_file) {
        if (count > 0 && *cursor) {
            std::memset(*cursor, 0, size_t(count) * 8);
            *cursor = static_cast<BYTE*>(*cursor) + size_t(count) * 8;
        }
        return 0;
    }
    if (FAILED(EnsureLevels())) return EngineFail(E_OUTOFMEMORY);
    const LONG frames = m_file->GetLength();
    if (frames < 0) return EngineFail(AUDERR_ENGINE);
    first = std::min(first, frames);
    end = std::min(end, frames);
    // Written as a negation so that a NaN zoom is refused as well.
    if (!(framesPerCell >= 1.0) || first > end || first < 0 || count < 0) return EngineFail(E_INVALIDARG);
    if (frames == 0 || first == end || count == 0) return 0;
    if (!*cursor) return EngineFail(E_INVALIDARG);
    const LONG peaks = count;
    HRESULT hr = OpenOverview();
    if (FAILED(hr)) return hr;
    // Covers both a build still in the queue and one that has just failed.
    if (m_table.Renderer().IsQueued(this) || m_peakCount <= 0) return 1;

    WAVEFORMATEXTENSIBLE format{};
    hr = m_file->CopyWaveFormat(&format.Format, sizeof format);
    if (FAILED(hr)) return EngineFail(hr);
    const WAVEFORMATEX& f = format.Format;
    const bool floatingPoint = FormatIsFloat(format);
    const WORD channels = f.nChannels;
    const LONG callerCell = (floatingPoint && channels == 2) ? 16 : 8;
    BYTE* caller = static_cast<BYTE*>(*cursor);
    BYTE* callerEnd = caller + size_t(count) * callerCell;

    // At zooms this fine the overview has no more detail to give than one peak per cell, so the
    // audio is scanned.
    if (framesPerCell <= double(m_table.Settings().picCacheZoom) || m_noOverviewFile) {
        hr = Reopen();
        if (FAILED(hr)) return hr;
        if (!m_audioReader) {
            hr = m_table.FileSys().OpenFile(m_path.c_str(), AUDFILE_READ, 2, 0, &m_audioReader);
            if (FAILED(hr) || !m_audioReader) return EngineFail(FAILED(hr) ? hr : AUDERR_FILE_103);
        }
        hr = ComputePeaks(m_audioReader, first, end, caller, peaks, TRUE, callerEnd);
        *cursor = callerEnd;
        return hr;
    }

    // A level: every cell of the file at this zoom, A + 1 cells of room.
    const LONG cells = LONG(double(frames) / framesPerCell) + 1;
    OverviewLevel* level = nullptr;
    // A level answers for exactly one zoom; a slightly different one needs its own.
    for (OverviewLevel& l : m_levels)
        if (l.framesPerCell == framesPerCell) {
            level = &l;
            break;
        }
    if (!level) {
        // Reuses the level used longest ago; a last use of 0 marks an unused or emptied one, which
        // goes first.
        level = &m_levels[0];
        for (OverviewLevel& l : m_levels)
            if (l.lastUse < level->lastUse) level = &l;
        // Sized for the largest cell, 16 bytes, with one cell more than the zoom needs.
        const DWORD need = DWORD(cells + 1) * 16;
        if (level->capacity < need) {
            // Kept apart from level->cells so that a failed call leaves the level its old block.
            auto* grown = static_cast<BYTE*>(std::realloc(level->cells, need));
            if (!grown) return EngineFail(E_OUTOFMEMORY);
            std::memset(grown + level->capacity, 0, need - level->capacity);
            level->cells = grown;
            level->capacity = need;
        }
        level->framesPerCell = framesPerCell;
        level->lastUse = 0;
        // The old cells belong to another zoom, so every chunk has to be filled again.
        level->computedChunks.RemoveRange(-0x7FFFFFFF - 1, 0x7FFFFFFF);
    }
    const LONG dwords = floatingPoint ? 2 * channels : 2;
    const LONG levelCell = dwords * 4;
    const LONG n = m_peakCount;
    // With 44100000 frames and 172265 peaks, frame 22050000 falls on peak 86132, in chunk 5.
    const LONG c0 = MulDivTrunc(first, n, frames) / kChunkPeaks;
    // The peak holding frame end - 1 counts, even when end falls inside it.
    const LONG lastPeak = LONG((LONGLONG(end) * n + frames - 1) / frames);
    // Rounds up, then steps back to the last chunk touched: for frame 26460000, peak count 103359
    // gives 7 - 1 = chunk 6.
    const LONG c1 = (lastPeak + kChunkPeaks - 1) / kChunkPeaks - 1;
    level->lastUse = DWORD(GetPerfMilliseconds());
    if (level->lastUse == 0) level->lastUse = 1;
    HRESULT scan = S_OK;
    LONG doneUpTo = c1 + 1;  // chunks [c0, doneUpTo) count as computed
    for (LONG c = c0; c <= c1; ++c) {
        if (ChunkComputed(level->computedChunks, c)) continue;
        if (!m_peakReader) {
            hr = m_table.FileSys().OpenFile(m_overviewPath.c_str(), AUDFILE_READ, 2, 0, &m_peakReader);
            if (FAILED(hr) || !m_peakReader) {
                m_peakReader = nullptr;
                return EngineFail(FAILED(hr) ? hr : AUDERR_FILE_103);
            }
        }
        // If the chunk before is present, the cell on the border may already hold some of its
        // peaks, so the scan adds to it instead of starting over.
        const BOOL reset = !ChunkComputed(level->computedChunks, c - 1);
        const LONG e = std::min(kChunkPeaks * (c + 1), n);
        const LONG a = MulDivTrunc(kChunkPeaks * c, cells, n);
        const LONG b = MulDivTrunc(e, cells, n);
        BYTE saved[16] = {};
        // The cell just past this chunk may hold peaks of the next one. It is saved here and
        // merged back after the scan, which may write into it.
        if (b < cells) std::memcpy(saved, level->cells + size_t(b) * levelCell, size_t(levelCell));
        // Doubled because a peak is two frames in the overview file: chunk 5 is frames 163840 up
        // to 196608.
        scan = ComputePeaks(m_peakReader, 2 * kChunkPeaks * c, 2 * e, level->cells + size_t(a) * levelCell, b - a,
                            reset, level->cells + level->capacity);
        if (FAILED(scan)) {
            // Only what scanned counts: the failed chunk is read again next time.
            doneUpTo = c;
            break;
        }
        if (b < cells) MergeCell(level->cells + size_t(b) * levelCell, saved, floatingPoint, channels);
        if (e == n) break;
    }
    // Chunks finished before a failure still count and are not read again.
    if (doneUpTo > c0) level->computedChunks.AddRange(c0, doneUpTo);

    LONG a = MulDivTrunc(first, cells, frames);
    LONG b = MulDivTrunc(end, cells, frames);
    // When the whole range falls into one cell the caller's cursor stays where it is, though the
    // cells are written.
    const bool moves = a != b;
    // Takes at least as many cells as peaks wanted, up to the extra one allocated behind the last.
    if (b - a < peaks) b = std::min(a + peaks, cells + 1);
    PeakScanState s;
    // The level is scanned as if it were audio, each cell being one frame of minimums and one of
    // maximums. All of it is in memory, so one block does.
    s.total = s.countdown[0] = s.countdown[1] = s.blockFrames = 2 * (b - a);
    s.source = level->cells + size_t(a) * levelCell;
    s.cursor = caller;
    s.cellLimit = callerEnd;
    s.peakCount = peaks;
    s.sampleBytes = (!floatingPoint && channels == 2) ? 2 : 4;
    s.channels = channels;
    s.floatingPoint = floatingPoint ? 1 : 0;
    s.wideMono = (channels == 1 && !floatingPoint) ? 1 : 0;
    hr = RunPeakKernel(&s);
    if (FAILED(hr)) return EngineFail(hr);
    if (moves) *cursor = s.cursor;
    // A failed chunk is reported only now, after the caller got what the level holds.
    return FAILED(scan) ? scan : 0;
}
