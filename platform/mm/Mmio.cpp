/*
 * Reads RIFF data through a handle that holds either a file descriptor or a pointer into the
 * caller's memory, with a length taken once at open and its own position. MmioReadAt hides which
 * of the two it is; reads, seeks and chunk walks differ only in how they move the stored position.
 * A caller descends into a chunk, reads, then ascends with the same MMCKINFO to reach the next
 * header. No call locks the handle.
 */
#include "platform/mm/Mmio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/win/NativePath.h"

struct MmioFile {
    int fd = -1;                  // -1 for a memory block
    const BYTE* memory = nullptr;
    uint64_t length = 0;
    uint64_t position = 0;
};

namespace {

constexpr uint64_t kMmioMaxPosition = 0xFFFFFFFFull;

// Bytes read at the position (which does not move), or -1.
int64_t MmioReadAt(MmioFile* f, uint64_t at, void* out, uint64_t count) {
    // Comes before the subtraction below: a position may lie past the end, where length - at would
    // wrap to a huge count.
    if (at >= f->length) return 0;
    if (count > f->length - at) count = f->length - at;
    if (f->fd < 0) {
        std::memcpy(out, f->memory + at, size_t(count));
        return int64_t(count);
    }
    // pread may give less than asked, so the loop resumes at at + done; 0 means the file got
    // shorter since the open, and the bytes so far count.
    uint64_t done = 0;
    while (done < count) {
        ssize_t n = pread(f->fd, static_cast<BYTE*>(out) + done, size_t(count - done), off_t(at + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += uint64_t(n);
    }
    return int64_t(done);
}

// Built byte by byte as little-endian, so host byte order and alignment do not matter and ids
// compare equal to mmioFOURCC values.
DWORD MmioGet32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

}  // namespace

HMMIO mmioOpenW(LPCWSTR fileName, LPMMIOINFO info, DWORD flags) {
    auto fail = [&](UINT reason) -> HMMIO {
        if (info) info->wErrorRet = reason;
        return nullptr;
    };
    if (flags & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE)) return fail(MMIOERR_CANNOTWRITE);
    auto* f = new (std::nothrow) MmioFile;
    if (!f) return fail(MMIOERR_OUTOFMEMORY);
    if (info && info->fccIOProc == FOURCC_MEM) {
        if (!info->pchBuffer || info->cchBuffer < 0) {
            delete f;
            return fail(MMIOERR_CANNOTOPEN);
        }
        f->memory = reinterpret_cast<const BYTE*>(info->pchBuffer);
        f->length = uint64_t(info->cchBuffer);
    } else {
        std::string native;
        if (!fileName || !talvo::win::ResolveNativePath(fileName, &native)) {
            delete f;
            return fail(MMIOERR_FILENOTFOUND);
        }
        f->fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (f->fd < 0 || fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Settled before close, which could overwrite the errno left by open.
            UINT reason = (f->fd < 0 && errno == ENOENT) ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN;
            if (f->fd >= 0) close(f->fd);
            delete f;
            return fail(reason);
        }
        f->length = uint64_t(st.st_size);
    }
    if (info) info->wErrorRet = MMSYSERR_NOERROR;
    return f;
}

MMRESULT mmioClose(HMMIO mmio, UINT) {
    if (!mmio) return MMSYSERR_INVALHANDLE;
    MMRESULT result = MMSYSERR_NOERROR;
    if (mmio->fd >= 0 && close(mmio->fd) != 0) result = MMIOERR_CANNOTCLOSE;
    delete mmio;
    return result;
}

LONG mmioRead(HMMIO mmio, char* buffer, LONG count) {
    if (!mmio || count < 0 || (count > 0 && !buffer)) return -1;
    int64_t n = MmioReadAt(mmio, mmio->position, buffer, uint64_t(count));
    if (n < 0) return -1;
    mmio->position += uint64_t(n);
    return LONG(n);
}

LONG mmioSeek(HMMIO mmio, LONG offset, int origin) {
    if (!mmio) return -1;
    int64_t base;
    switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = int64_t(mmio->position); break;
    case SEEK_END: base = int64_t(mmio->length); break;
    default: return -1;
    }
    int64_t to = base + offset;
    // The result is returned as a LONG, hence the upper bound; a refused seek keeps the old
    // position.
    if (to < 0 || to > 0x7FFFFFFF) return -1;
    mmio->position = uint64_t(to);
    return LONG(to);
}

MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO chunk, LPCMMCKINFO parent, UINT flags) {
    if (!mmio || !chunk) return MMSYSERR_INVALPARAM;
    uint64_t end = mmio->length;
    if (parent && parent->cksize != 0) {
        // A parent with dwDataOffset 8 and cksize 36 ends at 44, or at the file's length if that
        // is smaller.
        uint64_t parentEnd = uint64_t(parent->dwDataOffset) + parent->cksize;
        if (parentEnd < end) end = parentEnd;
    }
    // MMIO_FINDRIFF wins when both form flags are set. The chunk's ckid and fccType are search
    // input and are overwritten only on a match.
    const FOURCC wantId = (flags & MMIO_FINDRIFF) ? FOURCC_RIFF : (flags & MMIO_FINDLIST) ? FOURCC_LIST : chunk->ckid;
    const bool findAny = (flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST)) == 0;
    const bool wantType = (flags & (MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
    uint64_t at = mmio->position;
    for (;;) {
        if (at + 8 > end) return MMIOERR_CHUNKNOTFOUND;
        BYTE head[12];
        int64_t n = MmioReadAt(mmio, at, head, 8);
        if (n < 0) return MMIOERR_CANNOTREAD;
        if (n < 8) return MMIOERR_CHUNKNOTFOUND;
        const FOURCC id = MmioGet32(head);
        const DWORD size = MmioGet32(head + 4);
        const bool isForm = id == FOURCC_RIFF || id == FOURCC_LIST;
        FOURCC type = 0;
        if (isForm) {
            if (at + 12 > end) return MMIOERR_CHUNKNOTFOUND;
            n = MmioReadAt(mmio, at + 8, head + 8, 4);
            if (n < 0) return MMIOERR_CANNOTREAD;
            if (n < 4) return MMIOERR_CHUNKNOTFOUND;
            type = MmioGet32(head + 8);
        }
        const bool match = findAny || (id == wantId && (!wantType || type == chunk->fccType));
        if (match) {
            chunk->ckid = id;
            chunk->cksize = size;
            chunk->fccType = isForm ? type : 0;
            chunk->dwDataOffset = DWORD(at + 8);
            chunk->dwFlags = 0;
            // dwDataOffset stays before the form type because cksize counts those 4 bytes: a RIFF
            // chunk at 0 gives dwDataOffset 8 and position 12.
            mmio->position = at + 8 + (isForm ? 4 : 0);
            return MMSYSERR_NOERROR;
        }
        // Skips the chunk whole, so chunks inside a LIST are not searched. At 12 with size 5, the
        // next header is at 12 + 8 + 5 + 1 = 26. Even size 0 advances 8 bytes, so the loop ends.
        const uint64_t next = at + 8 + uint64_t(size) + (size & 1u);
        if (next > kMmioMaxPosition) return MMIOERR_CHUNKNOTFOUND;
        at = next;
    }
}

MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO chunk, UINT) {
    if (!mmio || !chunk) return MMSYSERR_INVALPARAM;
    // The 64-bit sum keeps a huge size from wrapping: 20 + 0xFFFFFFF0 is 0x100000004 and is
    // refused, not taken as 4.
    const uint64_t to = uint64_t(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1u);
    if (to > kMmioMaxPosition) return MMIOERR_CANNOTSEEK;
    mmio->position = to;
    return MMSYSERR_NOERROR;
}

DWORD TalvoMmioLength(HMMIO mmio) {
    if (!mmio) return 0;
    return mmio->length > kMmioMaxPosition ? DWORD(kMmioMaxPosition) : DWORD(mmio->length);
}
