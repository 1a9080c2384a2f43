/*
 * Builds and parses the bytes of RIFF wave files. On the writing side a header page is built with
 * zero sizes, which are patched once the lengths are known, and the pad builders fill the gaps
 * that keep the next chunk on a page boundary. On the reading side the file and memory entry
 * points differ only in how they open the mmio handle; both then run the same parser, which fills
 * a WaveFileInfo. The stand-alone and the appended wave share the step that reads "fmt " and
 * "data", so both are held to the same format rules.
 */
#include "audio/files/WaveFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/files/BroadcastWave.h"
#include "platform/mm/Mmio.h"

namespace {

constexpr FOURCC kWfWave = kWaveChunkWave;
constexpr FOURCC kWfFmt = kWaveChunkFmt;
constexpr FOURCC kWfData = kWaveChunkData;
constexpr FOURCC kWfBext = mmioFOURCC('b', 'e', 'x', 't');
constexpr FOURCC kWfAcid = kWaveChunkAcid;
constexpr FOURCC kWfStrc = kWaveChunkStrc;
constexpr FOURCC kWfPad = mmioFOURCC('P', 'A', 'D', ' ');
// No format block is longer than its head and a 16-bit extra size; loop records of any real file
// are far below these. Longer chunks are read only this far.
constexpr DWORD kWfMaxFormat = WAVEFORMATEX_WIRE_SIZE + 0xFFFF;
constexpr DWORD kWfMaxAcid = 0x10000;
constexpr DWORD kWfMaxStrc = 0x1000000;

// The put and get helpers go byte by byte, low byte first, so they work at any address: 0x1234 is
// stored as 34 12.
void WfPut16(BYTE* p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
void WfPut32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}
void WfPut64(BYTE* p, ULONGLONG v) {
    for (int i = 0; i < 8; ++i) p[i] = BYTE(v >> (8 * i));
}
WORD WfGet16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }
// Each byte is widened to DWORD before its shift; as an int, a top byte of 0x80 or more would be
// shifted into the sign bit.
DWORD WfGet32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
void WfPutChunkHeader(BYTE* p, FOURCC id, DWORD size) {
    WfPut32(p, id);
    WfPut32(p + 4, size);
}

// The gap after `bytes` (counted from a page boundary) up to the boundary where the next chunk
// starts: a pad byte when odd, then a "PAD " chunk of at least its header.
DWORD WfPadLength(DWORD bytes, DWORD pageSize) {
    // A page size of 0 means no padding and keeps the remainder below from dividing by zero.
    if (pageSize == 0) return 0;
    const DWORD rest = bytes % pageSize;
    if (rest == 0) return 0;
    DWORD gap = pageSize - rest;
    // The "PAD " header needs 8 bytes after any odd byte. With 4096-byte pages, 4087 bytes leave a
    // gap of 9, just enough for the odd byte and the header; 4090 leave 6, so the pad grows to
    // 4102 and ends at 8192.
    if (gap - (bytes & 1u) < 8) gap += pageSize;
    return gap;
}

// padLength must be what WfPadLength gave for the same byte count, or the size below can wrap. For
// 5001 bytes it is 3191: one zero byte, the header at 5002, and a stated size of 3182 that ends
// the chunk at 8192.
void WfBuildPad(DWORD bytes, DWORD padLength, BYTE* out) {
    if (padLength == 0) return;
    std::memset(out, 0, padLength);
    const DWORD skip = bytes & 1u;
    WfPutChunkHeader(out + skip, kWfPad, padLength - skip - 8);
}

// The buffer must hold 18 bytes, or 40 for the extensible tag. WfReadFormatAndData ensures this by
// asking for at least 40 zero-filled bytes, so a 16-byte chunk decodes with cbSize 0.
void WfDecodeFormat(const std::vector<BYTE>& b, WAVEFORMATEXTENSIBLE* x) {
    *x = WAVEFORMATEXTENSIBLE{};
    WAVEFORMATEX& f = x->Format;
    f.wFormatTag = WfGet16(&b[0]);
    f.nChannels = WfGet16(&b[2]);
    f.nSamplesPerSec = WfGet32(&b[4]);
    f.nAvgBytesPerSec = WfGet32(&b[8]);
    f.nBlockAlign = WfGet16(&b[12]);
    f.wBitsPerSample = WfGet16(&b[14]);
    f.cbSize = WfGet16(&b[16]);
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        x->Samples.wValidBitsPerSample = WfGet16(&b[18]);
        x->dwChannelMask = WfGet32(&b[20]);
        x->SubFormat.Data1 = WfGet32(&b[24]);
        x->SubFormat.Data2 = WfGet16(&b[28]);
        x->SubFormat.Data3 = WfGet16(&b[30]);
        std::memcpy(x->SubFormat.Data4, &b[32], 8);
    }
}

// Whether a decoded format describes samples the engine can address: channels, a sane rate and
// a block alignment that matches the samples.
bool WfFormatReadable(const WAVEFORMATEXTENSIBLE& x, DWORD chunkSize) {
    const WAVEFORMATEX& f = x.Format;
    if (f.nChannels == 0 || f.nBlockAlign == 0) return false;
    if (f.nSamplesPerSec == 0 || f.nSamplesPerSec > kWaveMaxSampleRate) return false;
    // The stated chunk size is tested because the buffer is zero-filled to 40 bytes and would hide
    // an extensible block that was cut short.
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && (chunkSize < WAVEFORMATEXTENSIBLE_WIRE_SIZE || f.cbSize < 22))
        return false;
    const WORD encoding = WaveFormatEncoding(&f);
    if (encoding == WAVE_FORMAT_PCM || encoding == WAVE_FORMAT_IEEE_FLOAT) {
        if (f.wBitsPerSample == 0) return false;
        // Samples occupy whole bytes: 20 bits need (20 + 7) / 8 = 3, so a stereo frame must be 6
        // bytes. Encodings other than PCM and float skip this test, as their blocks need not
        // follow from the sample width.
        const DWORD container = (DWORD(f.wBitsPerSample) + 7) / 8;
        if (DWORD(f.nBlockAlign) != container * f.nChannels) return false;
        if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && x.Samples.wValidBitsPerSample > f.wBitsPerSample) return false;
    }
    return true;
}

// Reads a chunk's contents (from the current position) into at least `minimum` zeroed bytes;
// false when the chunk runs past the end of the file or the read is short.
bool WfReadChunk(HMMIO h, const MMCKINFO& ck, DWORD keep, DWORD minimum, std::vector<BYTE>* out) {
    const DWORD length = TalvoMmioLength(h);
    // The offset is compared first so that the subtraction cannot wrap, as a sum of offset and
    // size could.
    if (ck.dwDataOffset > length || ck.cksize > length - ck.dwDataOffset) return false;
    const DWORD take = std::min(ck.cksize, keep);
    // Only the first `keep` bytes of a longer chunk are taken; a shorter one leaves zeros up to
    // `minimum`. Callers can therefore decode fixed offsets without checking the size again.
    out->assign(std::max(take, minimum), 0);
    if (take == 0) return true;
    return mmioRead(h, reinterpret_cast<char*>(out->data()), LONG(take)) == LONG(take);
}

// Closes the handle on every way out of the entry points, including an exception from an
// allocation that the parser does not catch.
struct WfMmioCloser {
    HMMIO h;
    ~WfMmioCloser() {
        if (h) mmioClose(h, 0);
    }
};

// "fmt " then "data" inside `parent`, from the current position; `fail` is the code of any miss.
HRESULT WfReadFormatAndData(HMMIO h, const MMCKINFO& parent, HRESULT fail, WaveFileInfo* info) {
    MMCKINFO ck{};
    ck.ckid = kWfFmt;
    if (mmioDescend(h, &ck, &parent, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return fail;
    if (ck.cksize < 16) return fail;
    try {
        if (!WfReadChunk(h, ck, kWfMaxFormat, WAVEFORMATEXTENSIBLE_WIRE_SIZE, &info->formatBytes)) return fail;
    } catch (const std::bad_alloc&) {
        info->failedAllocation = "WAVEFORMATEX";
        return E_OUTOFMEMORY;
    }
    WfDecodeFormat(info->formatBytes, &info->format);
    WAVEFORMATEX& f = info->format.Format;
    // A missing block alignment is worked out from the sample width before the format is judged,
    // which would otherwise refuse it: 16-bit stereo gives 2 * 2 = 4. The stored bytes are changed
    // too, so they agree with the decoded format.
    if (f.nBlockAlign == 0 && (f.wFormatTag == WAVE_FORMAT_PCM || f.wFormatTag == WAVE_FORMAT_EXTENSIBLE)) {
        f.nBlockAlign = WORD((f.wBitsPerSample + 7) / 8 * f.nChannels);
        WfPut16(&info->formatBytes[12], f.nBlockAlign);
    }
    if (!WfFormatReadable(info->format, ck.cksize)) return fail;
    if (mmioAscend(h, &ck, 0) != MMSYSERR_NOERROR) return fail;
    MMCKINFO data{};
    data.ckid = kWfData;
    if (mmioDescend(h, &data, &parent, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return fail;
    const DWORD length = TalvoMmioLength(h);
    const DWORD available = length > data.dwDataOffset ? length - data.dwDataOffset : 0;
    info->dataOffset = data.dwDataOffset;
    info->statedDataSize = data.cksize;
    // A data chunk that states 1000 bytes in a file holding only 600 of them gives a dataSize of
    // 600, while statedDataSize stays 1000 for finding the chunks behind it.
    info->dataSize = std::min(data.cksize, available);
    // Both sizes must be 0: a data size of 0 under a filled-in RIFF size is taken as a wave that
    // is really empty.
    info->unclosedBytes = (data.cksize == 0 && info->riffSize == 0) ? available : 0;
    return S_OK;
}

HRESULT WfParse(HMMIO h, DWORD byteOffset, WaveFileInfo* info) {
    *info = WaveFileInfo{};
    if (byteOffset) {
        // The length is checked as well as the seek, so an offset beyond the end is reported as a
        // seek error and not as an unreadable file.
        if (byteOffset > TalvoMmioLength(h) || mmioSeek(h, LONG(byteOffset), SEEK_SET) != LONG(byteOffset))
            return AUDERR_WAVE_SEEK;
    }
    MMCKINFO riff{};
    riff.fccType = kWfWave;
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) return AUDERR_WAVE_UNREADABLE;
    // For a RIFF or LIST chunk dwDataOffset points at the form type, which lies 8 bytes behind the
    // identifier. The first inner chunk starts 4 bytes after it.
    info->waveStart = riff.dwDataOffset - 8;
    info->riffSize = riff.cksize;
    const LONG afterType = LONG(riff.dwDataOffset + 4);

    MMCKINFO ck{};
    ck.ckid = kWfBext;
    if (mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
        // Both limits are the record size, so bext comes out at exactly that length whatever the
        // chunk states.
        if (!WfReadChunk(h, ck, kBextRecordSize, kBextRecordSize, &info->bext)) return AUDERR_WAVE_UNREADABLE;
        if (mmioAscend(h, &ck, 0) != MMSYSERR_NOERROR) return AUDERR_WAVE_UNREADABLE;
        info->hasBext = true;
    }
    // The search for "bext" has moved the position, whether it found one or not. Going back to the
    // first inner chunk lets "fmt " stand before or after it.
    if (mmioSeek(h, afterType, SEEK_SET) != afterType) return AUDERR_WAVE_UNREADABLE;
    MMCKINFO data{};
    HRESULT hr = WfReadFormatAndData(h, riff, AUDERR_WAVE_UNREADABLE, info);
    if (FAILED(hr)) return hr;
    // The data chunk is rebuilt from its stated size so that the ascend lands behind all of it. If
    // that fails, the wave is still good and simply has no loop.
    data.dwDataOffset = info->dataOffset;
    data.cksize = info->statedDataSize;
    if (mmioAscend(h, &data, 0) != MMSYSERR_NOERROR) return S_OK;

    MMCKINFO acid{};
    acid.ckid = kWfAcid;
    if (mmioDescend(h, &acid, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
        try {
            if (!WfReadChunk(h, acid, kWfMaxAcid, kAcidRecordSize, &info->acid)) return AUDERR_WAVE_UNREADABLE;
        } catch (const std::bad_alloc&) {
            info->failedAllocation = "ACIDHEADERSIZE";
            return E_OUTOFMEMORY;
        }
        MMCKINFO strc{};
        strc.ckid = kWfStrc;
        // The slice record is looked for only behind a loop record; on its own it is ignored.
        if (mmioAscend(h, &acid, 0) == MMSYSERR_NOERROR &&
            mmioDescend(h, &strc, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
            try {
                if (!WfReadChunk(h, strc, kWfMaxStrc, kStrcHeadSize, &info->strc)) return AUDERR_WAVE_UNREADABLE;
            } catch (const std::bad_alloc&) {
                info->failedAllocation = "ACIDSTRETCHHEADERSIZE";
                return E_OUTOFMEMORY;
            }
        }
    }
    // A loop record without beats counts as none, and both records are dropped so that hasLoop and
    // the vectors agree.
    info->hasLoop = !info->acid.empty() && AcidRecordBeats(info->acid) != 0;
    if (!info->hasLoop) {
        info->acid.clear();
        info->strc.clear();
    }
    return S_OK;
}

bool WfPrintableId(const BYTE* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

// Finds the file's own data chunk first, then walks the chunks behind it to the wanted LIST. Only
// the format and data are read there, so the bext and loop fields stay empty.
HRESULT WfFindEmbedded(HMMIO h, DWORD index, WaveFileInfo* info) {
    *info = WaveFileInfo{};
    MMCKINFO riff{};
    riff.fccType = kWfWave;
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) return AUDERR_WAVE_HEADER;
    MMCKINFO data{};
    data.ckid = kWfData;
    if (mmioDescend(h, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return AUDERR_WAVE_HEADER;
    const DWORD length = TalvoMmioLength(h);
    if ((data.cksize & 1u) == 0) {
        // Back to the data chunk's own header, so that the LIST search below starts on a chunk
        // boundary and steps over the samples by their size.
        if (mmioSeek(h, LONG(data.dwDataOffset - 8), SEEK_SET) < 0) return AUDERR_WAVE_SEEK;
    } else {
        // Files of old writers put the next chunk right after odd-sized data; ours put a pad byte
        // first. Both are walked.
        ULONGLONG at = ULONGLONG(data.dwDataOffset) + data.cksize;
        for (;;) {
            BYTE head[9];
            if (at + 8 > length) return AUDERR_WAVE_SEEK;
            if (mmioSeek(h, LONG(at), SEEK_SET) != LONG(at)) return AUDERR_WAVE_SEEK;
            const LONG got = mmioRead(h, reinterpret_cast<char*>(head), at + 9 <= length ? 9 : 8);
            if (got < 8) return AUDERR_WAVE_SEEK;
            // A zero byte at an odd position counts as padding only when a printable identifier
            // follows it. With 3 data bytes at 4096, a zero at 4099 followed by "PAD " moves the
            // walk to 4100; an identifier already at 4099 is used as it stands.
            if ((at & 1u) && head[0] == 0 && got == 9 && !WfPrintableId(head) && WfPrintableId(head + 1)) {
                at += 1;
                continue;
            }
            if (WfGet32(head) == FOURCC_LIST) break;
            at += 8 + ULONGLONG(WfGet32(head + 4));
            // mmio positions are signed 32-bit, so a larger one could not be passed to the seek.
            if (at > 0x7FFFFFFFull) return AUDERR_WAVE_SEEK;
        }
        if (mmioSeek(h, LONG(at), SEEK_SET) != LONG(at)) return AUDERR_WAVE_SEEK;
    }
    MMCKINFO list{};
    list.fccType = kWfWave;
    // With no parent given, the search is not held to the size the RIFF chunk states.
    if (mmioDescend(h, &list, nullptr, MMIO_FINDLIST) != MMSYSERR_NOERROR) return AUDERR_WAVE_HEADER;
    // Each round leaves one appended wave and finds the next, so index 0 keeps the one found above
    // and index 2 passes over two. The type is set again because the descend writes to the same
    // record.
    for (DWORD i = 0; i < index; ++i) {
        if (mmioAscend(h, &list, 0) != MMSYSERR_NOERROR) return AUDERR_WAVE_HEADER;
        list.fccType = kWfWave;
        if (mmioDescend(h, &list, nullptr, MMIO_FINDLIST) != MMSYSERR_NOERROR) return AUDERR_WAVE_HEADER;
    }
    info->waveStart = list.dwDataOffset - 8;
    info->riffSize = list.cksize;
    return WfReadFormatAndData(h, list, AUDERR_WAVE_HEADER, info);
}

// The bytes are not copied, so they must outlive the handle. The const is cast away only to fit
// the mmio record; the handle is opened for reading.
HMMIO WfOpenMemory(const BYTE* bytes, DWORD length) {
    MMIOINFO mi{};
    mi.fccIOProc = FOURCC_MEM;
    mi.pchBuffer = reinterpret_cast<char*>(const_cast<BYTE*>(bytes));
    mi.cchBuffer = LONG(std::min<DWORD>(length, 0x7FFFFFFF));
    static const BYTE kEmpty = 0;
    // A null buffer would ask mmio to allocate one of its own, so empty input gets a real address
    // with length 0.
    if (!mi.pchBuffer) mi.pchBuffer = reinterpret_cast<char*>(const_cast<BYTE*>(&kEmpty));
    return mmioOpenW(nullptr, &mi, MMIO_READ);
}

}  // namespace

DWORD WaveFormatChunkSize(const WAVEFORMATEX* format) {
    return format && format->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? WAVEFORMATEXTENSIBLE_WIRE_SIZE
                                                                   : WAVEFORMATEX_WIRE_SIZE;
}

DWORD WaveFormatMemorySize(const WAVEFORMATEX* format) {
    if (!format) return 0;
    return format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22 ? sizeof(WAVEFORMATEXTENSIBLE)
                                                                                : sizeof(WAVEFORMATEX);
}

WAVEFORMATEXTENSIBLE WaveFormatCopy(const WAVEFORMATEX& format) {
    WAVEFORMATEXTENSIBLE out{};
    // The block may be read as the extensible type only when its tag and cbSize both say that it
    // continues behind the head.
    if (WaveFormatMemorySize(&format) == sizeof(WAVEFORMATEXTENSIBLE)) {
        out = *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(&format);
    } else {
        out.Format = format;
        if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE) out.Format.cbSize = 0;
    }
    return out;
}

HRESULT BuildWaveHeaderPage(const WAVEFORMATEX* format, const CBroadcastWave* bext, bool appended, DWORD pageSize,
                            BYTE* page) {
    if (!format || !page) return E_INVALIDARG;
    // The extensible fields are read from the block behind the head.
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize < 22) return E_INVALIDARG;
    const DWORD fmtSize = WaveFormatChunkSize(format);
    DWORD at = 12;
    // Without "bext" the format starts at 12, a plain one puts "PAD " at 38, and its contents run
    // from 46 for 4042 bytes to 4088 in a 4096-byte page. With "bext" the format starts at 878.
    const DWORD fmtAt = at + (bext ? 8 + kBextRecordSize : 0);
    const DWORD padAt = fmtAt + 8 + fmtSize;
    // The 16 bytes are the headers of "PAD " and "data", the least that must still fit.
    if (pageSize < padAt + 16) return E_INVALIDARG;
    std::memset(page, 0, pageSize);
    WfPutChunkHeader(page, appended ? FOURCC_LIST : FOURCC_RIFF, 0);
    WfPut32(page + 8, kWfWave);
    if (bext) {
        WfPutChunkHeader(page + at, kWfBext, kBextRecordSize);
        std::memcpy(page + at + 8, bext->Bytes(), kBextRecordSize);
    }
    BYTE* f = page + fmtAt;
    WfPutChunkHeader(f, kWfFmt, fmtSize);
    WaveFormatToBytes(*format, f + 8);
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
        // cbSize is set in both branches after the head is written, so the file states the extra
        // bytes that really follow and not what the caller's format claims.
        WfPut16(f + 8 + 16, 22);
        WfPut16(f + 8 + 18, x->Samples.wValidBitsPerSample);
        WfPut32(f + 8 + 20, x->dwChannelMask);
        WfPut32(f + 8 + 24, x->SubFormat.Data1);
        WfPut16(f + 8 + 28, x->SubFormat.Data2);
        WfPut16(f + 8 + 30, x->SubFormat.Data3);
        std::memcpy(f + 8 + 32, x->SubFormat.Data4, 8);
    } else {
        // Only the 18-byte head is written, so no extra bytes are announced.
        WfPut16(f + 8 + 16, 0);
    }
    WfPutChunkHeader(page + padAt, kWfPad, pageSize - 8 - (padAt + 8));
    WfPutChunkHeader(page + pageSize - 8, kWfData, 0);
    return S_OK;
}

void PatchWaveHeaderSizes(BYTE* page, DWORD pageSize, DWORD riffSize, DWORD dataSize) {
    WfPut32(page + 4, riffSize);
    // The "data" header takes the last 8 bytes of the page, so its size field is the last 4. The
    // page must have been built with the same pageSize.
    WfPut32(page + pageSize - 4, dataSize);
}

void PatchRiffSize(BYTE* firstBytes, DWORD riffSize) { WfPut32(firstBytes + 4, riffSize); }

DWORD WaveTailPadLength(DWORD dataBytes, DWORD pageSize) { return WfPadLength(dataBytes, pageSize); }
void BuildWaveTailPad(DWORD dataBytes, DWORD padLength, BYTE* out) { WfBuildPad(dataBytes, padLength, out); }
DWORD WaveAppendPadLength(DWORD containerBytes, DWORD pageSize) { return WfPadLength(containerBytes, pageSize); }
void BuildWaveAppendPad(DWORD containerBytes, DWORD padLength, BYTE* out) {
    WfBuildPad(containerBytes, padLength, out);
}

std::vector<BYTE> BuildWaveLoopChunks(const std::vector<BYTE>& acid, const std::vector<BYTE>& strc) {
    std::vector<BYTE> out;
    auto add = [&](FOURCC id, const std::vector<BYTE>& record) {
        const size_t at = out.size();
        // The pad byte is added to the buffer but not to the stated size: a 25-byte record takes
        // 34 bytes and states 25. The new bytes are addressed by index because growing the vector
        // can move it.
        out.resize(at + 8 + record.size() + (record.size() & 1u), 0);
        WfPutChunkHeader(&out[at], id, DWORD(record.size()));
        if (!record.empty()) std::memcpy(&out[at + 8], record.data(), record.size());
    };
    // The "acid" chunk is written even for an empty record, while "strc" is left out when empty.
    add(kWfAcid, acid);
    if (!strc.empty()) add(kWfStrc, strc);
    return out;
}

std::vector<BYTE> BuildAcidRecord(DWORD flags, WORD rootNote, DWORD beats, float tempo) {
    std::vector<BYTE> r(kAcidRecordSize, 0);
    // Only the three defined flag bits are kept.
    WfPut32(&r[0], flags & 7u);
    WfPut16(&r[4], rootNote);
    WfPut16(&r[6], 0x8000);
    WfPut32(&r[12], beats);
    WfPut16(&r[16], 4);
    WfPut16(&r[18], 4);
    DWORD bits;
    static_assert(sizeof bits == sizeof tempo);
    // The tempo is stored as the bits of the float, copied because a numeric conversion would
    // round it to a whole number.
    std::memcpy(&bits, &tempo, 4);
    WfPut32(&r[20], bits);
    return r;
}

std::vector<BYTE> BuildStrcRecord(const LONGLONG* slicePositions, DWORD sliceCount) {
    // One entry more than there are slices, as the first stands for position 0: two slices give 3
    // entries and 28 + 3 * 32 = 124 bytes.
    const DWORD entries = sliceCount + 1;
    std::vector<BYTE> r(kStrcHeadSize + size_t(kStrcEntrySize) * entries, 0);
    WfPut32(&r[0], kStrcHeadSize);
    WfPut32(&r[4], entries);
    WfPut32(&r[8], 65);
    WfPut32(&r[12], 5);
    WfPut32(&r[16], 1);
    for (DWORD e = 0; e < entries; ++e) {
        BYTE* p = &r[kStrcHeadSize + size_t(kStrcEntrySize) * e];
        // Entry e takes slice e - 1. Without a position array every entry is written with position
        // 0.
        const ULONGLONG position = e == 0 || !slicePositions ? 0 : ULONGLONG(slicePositions[e - 1]);
        WfPut32(p, e == 0 ? 2 : 0);
        WfPut32(p + 4, 0x014CB424);
        WfPut64(p + 8, position);
        WfPut64(p + 16, position);
        WfPut32(p + 28, 0x2F);
    }
    return r;
}

// The beats lie at offset 12, so a record needs 16 bytes to hold them.
DWORD AcidRecordBeats(const std::vector<BYTE>& acid) { return acid.size() >= 16 ? WfGet32(&acid[12]) : 0; }

HRESULT ParseWaveFile(LPCWSTR fileName, DWORD byteOffset, WaveFileInfo* info) {
    if (!info) return E_INVALIDARG;
    *info = WaveFileInfo{};
    if (!fileName || !fileName[0]) return AUDERR_WAVE_OPEN;
    // The file is opened without denying others access, so it can be parsed while another handle
    // has it open.
    WfMmioCloser h{mmioOpenW(fileName, nullptr, MMIO_READ | MMIO_DENYNONE)};
    if (!h.h) return AUDERR_WAVE_OPEN;
    return WfParse(h.h, byteOffset, info);
}

HRESULT ParseWaveBytes(const BYTE* bytes, DWORD length, DWORD byteOffset, WaveFileInfo* info) {
    if (!info) return E_INVALIDARG;
    // Null bytes are parsed as an empty file whatever length is given, which ends in an error for
    // the missing RIFF chunk.
    WfMmioCloser h{WfOpenMemory(bytes, bytes ? length : 0)};
    if (!h.h) return AUDERR_WAVE_OPEN;
    return WfParse(h.h, byteOffset, info);
}

HRESULT FindEmbeddedWave(LPCWSTR fileName, DWORD index, WaveFileInfo* info) {
    if (!info) return E_INVALIDARG;
    *info = WaveFileInfo{};
    if (!fileName || !fileName[0]) return AUDERR_WAVE_HEADER;
    WfMmioCloser h{mmioOpenW(fileName, nullptr, MMIO_READ | MMIO_DENYNONE)};
    if (!h.h) return AUDERR_WAVE_HEADER;
    return WfFindEmbedded(h.h, index, info);
}

HRESULT FindEmbeddedWaveBytes(const BYTE* bytes, DWORD length, DWORD index, WaveFileInfo* info) {
    if (!info) return E_INVALIDARG;
    WfMmioCloser h{WfOpenMemory(bytes, bytes ? length : 0)};
    if (!h.h) return AUDERR_WAVE_HEADER;
    return WfFindEmbedded(h.h, index, info);
}
