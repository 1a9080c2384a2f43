/*
 * Answers a few Audio Compression Manager calls without any driver: a lookup of wave format tags
 * by number, and a stream that turns 8, 16 or 24-bit PCM into 16-bit PCM. acmStreamOpen checks
 * both formats and keeps the frame sizes in a heap-allocated handle, and the later stream calls
 * rely on those sizes without seeing the formats again. A buffer header goes through prepare,
 * converts and unprepare with the same stream, whose handle is kept in the header's reserved
 * bytes. No sample data carries over from one convert to the next.
 */
#include "platform/mm/Acm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

struct TagName {
    DWORD tag;
    DWORD formatSize;  // bytes of the tag's smallest format block
    const char16_t* name;
};

// The tags a wave file of this program's users commonly carries.
const TagName kTags[] = {
    {0x0001, 16, u"PCM"},
    {0x0002, 50, u"ADPCM"},
    {0x0003, 18, u"IEEE Float"},
    {0x0006, 18, u"A-Law"},
    {0x0007, 18, u"u-Law"},
    {0x0011, 20, u"IMA ADPCM"},
    {0x0031, 20, u"GSM 6.10"},
    {0x0050, 40, u"MPEG Layer-1/2"},
    {0x0055, 30, u"MPEG Layer-3"},
};

}  // namespace

MMRESULT acmFormatTagDetailsW(HACMDRIVER driver, LPACMFORMATTAGDETAILSW details, DWORD flags) {
    if (!details || details->cbStruct < sizeof(ACMFORMATTAGDETAILSW)) return MMSYSERR_INVALPARAM;
    // Lookup by tag is the one query answered; a driver handle or another query flag is turned
    // down before the table is read.
    if (driver || flags != ACM_FORMATTAGDETAILSF_FORMATTAG) return MMSYSERR_NOTSUPPORTED;
    for (size_t i = 0; i < sizeof kTags / sizeof kTags[0]; ++i) {
        if (kTags[i].tag != details->dwFormatTag) continue;
        details->dwFormatTagIndex = DWORD(i);
        details->cbFormatSize = kTags[i].formatSize;
        details->fdwSupport = 0;
        details->cStandardFormats = 0;
        size_t n = 0;
        // A long name is cut so that the terminating null still fits in the fixed array.
        for (; kTags[i].name[n] && n + 1 < ACMFORMATTAGDETAILS_FORMATTAG_CHARS; ++n) details->szFormatTag[n] = kTags[i].name[n];
        details->szFormatTag[n] = 0;
        return MMSYSERR_NOERROR;
    }
    return ACMERR_NOTPOSSIBLE;
}

// Both frame sizes are divisors later on; they cannot be zero because acmStreamOpen refuses
// formats with no channels.
struct HACMSTREAM__ {
    WORD channels = 0;
    WORD sourceBytes = 0;  // per sample
    DWORD sourceFrame = 0;
    DWORD destFrame = 0;
};

namespace {

// The one conversion built in: PCM of 8, 16 or 24 bits to 16-bit PCM at the same channels and rate.
bool AcmPcmTo16(const WAVEFORMATEX& s, const WAVEFORMATEX& d) {
    if (s.wFormatTag != WAVE_FORMAT_PCM || d.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (s.wBitsPerSample != 8 && s.wBitsPerSample != 16 && s.wBitsPerSample != 24) return false;
    // The convert loop indexes tightly packed samples, so the block size must match exactly:
    // 24-bit stereo has to give 2 * 3 = 6.
    if (s.nChannels == 0 || s.nBlockAlign != s.nChannels * (s.wBitsPerSample / 8)) return false;
    return d.wBitsPerSample == 16 && d.nChannels == s.nChannels && d.nBlockAlign == 2 * d.nChannels &&
           d.nSamplesPerSec == s.nSamplesPerSec && s.nSamplesPerSec != 0;
}

bool AcmHeaderFits(const ACMSTREAMHEADER* h) { return h && h->cbStruct >= sizeof(ACMSTREAMHEADER); }

}  // namespace

MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                       LPWAVEFILTER filter, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    (void)instance;
    const bool query = (flags & ACM_STREAMOPENF_QUERY) != 0;
    // Cleared before the checks, so a failed open or a query leaves the caller with a null handle.
    if (stream) *stream = nullptr;
    if (!source || !destination || (!query && !stream)) return MMSYSERR_INVALPARAM;
    if (flags & ACM_STREAMOPENF_ASYNC) return MMSYSERR_INVALFLAG;
    // Comes before the query return, so a query gets the same verdict on the formats as a real
    // open.
    if (driver || filter || callback || !AcmPcmTo16(*source, *destination)) return ACMERR_NOTPOSSIBLE;
    if (query) return MMSYSERR_NOERROR;
    HACMSTREAM s = new (std::nothrow) HACMSTREAM__;
    if (!s) return MMSYSERR_NOMEM;
    s->channels = source->nChannels;
    s->sourceBytes = WORD(source->wBitsPerSample / 8);
    s->sourceFrame = source->nBlockAlign;
    s->destFrame = destination->nBlockAlign;
    *stream = s;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD bytes, LPDWORD otherBytes, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!otherBytes) return MMSYSERR_INVALPARAM;
    *otherBytes = 0;
    if (flags != ACM_STREAMSIZEF_SOURCE && flags != ACM_STREAMSIZEF_DESTINATION) return MMSYSERR_INVALFLAG;
    const bool fromSource = flags == ACM_STREAMSIZEF_SOURCE;
    // Rounds down to whole frames: for 24-bit stereo, 1000 source bytes give 166 frames and so 664
    // destination bytes. Less than one frame is an error.
    const DWORD frames = bytes / (fromSource ? stream->sourceFrame : stream->destFrame);
    if (frames == 0) return ACMERR_NOTPOSSIBLE;
    // Multiplied in 64 bits because output can outgrow its source: 3,000,000,000 bytes of 8-bit
    // mono would need 6,000,000,000, which no DWORD holds.
    const unsigned long long other = static_cast<unsigned long long>(frames) *
                                     (fromSource ? stream->destFrame : stream->sourceFrame);
    if (other > 0xFFFFFFFFull) return ACMERR_NOTPOSSIBLE;
    *otherBytes = DWORD(other);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!AcmHeaderFits(header) || !header->pbSrc || !header->pbDst) return MMSYSERR_INVALPARAM;
    if (flags) return MMSYSERR_INVALFLAG;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    // Which stream prepared it, so another stream's convert is refused.
    std::memcpy(header->dwReservedDriver, &stream, sizeof stream);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!AcmHeaderFits(header)) return MMSYSERR_INVALPARAM;
    if (flags) return MMSYSERR_INVALFLAG;
    HACMSTREAM owner = nullptr;
    // Copied as bytes because the reserved field is an array of DWORDs, while a handle may be
    // wider than one.
    std::memcpy(&owner, header->dwReservedDriver, sizeof owner);
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) || owner != stream) return ACMERR_UNPREPARED;
    // Only the prepared bit goes; a done bit set by a convert stays.
    header->fdwStatus &= ~DWORD(ACMSTREAMHEADER_STATUSF_PREPARED);
    std::memset(header->dwReservedDriver, 0, sizeof header->dwReservedDriver);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!AcmHeaderFits(header)) return MMSYSERR_INVALPARAM;
    if (flags & ~DWORD(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
        return MMSYSERR_INVALFLAG;
    HACMSTREAM owner = nullptr;
    std::memcpy(&owner, header->dwReservedDriver, sizeof owner);
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) || owner != stream) return ACMERR_UNPREPARED;
    // The shorter buffer sets the limit, so a small destination shortens the conversion instead of
    // failing it. Zero frames still succeed, with both used lengths zero.
    const DWORD frames = std::min(header->cbSrcLength / stream->sourceFrame, header->cbDstLength / stream->destFrame);
    // Cannot overflow, as each sample takes two bytes within cbDstLength.
    const DWORD samples = frames * stream->channels;
    const BYTE* in = header->pbSrc;
    BYTE* out = header->pbDst;
    for (DWORD i = 0; i < samples; ++i) {
        // 8-bit samples are unsigned around 128; 24-bit ones are rounded to 16 bits (half up),
        // the largest staying at the top.
        int v = 0;
        switch (stream->sourceBytes) {
        // Maps 0 to -32768, 128 to 0 and 255 to 32512.
        case 1: v = (int(in[i]) - 128) * 256; break;
        case 2: v = int16_t(WORD(in[2 * i] | (in[2 * i + 1] << 8))); break;
        default: {
            // Moves the 24-bit sign to bit 31, then shifts back down to extend it: bytes 00 00 80
            // become -8388608.
            const int32_t s = int32_t(uint32_t(in[3 * i] | (in[3 * i + 1] << 8) | (in[3 * i + 2] << 16)) << 8) >> 8;
            // The largest input, 8388607, would round to 32768 and wrap to a negative sample
            // without the limit.
            v = std::min((s + 128) >> 8, 32767);
            break;
        }
        }
        out[2 * i] = BYTE(v & 0xFF);
        out[2 * i + 1] = BYTE((v >> 8) & 0xFF);
    }
    // Tells the caller how much was consumed; bytes past this count were not converted and must be
    // passed again.
    header->cbSrcLengthUsed = frames * stream->sourceFrame;
    header->cbDstLengthUsed = frames * stream->destFrame;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (flags) return MMSYSERR_INVALFLAG;
    // Prepared headers are not tracked by the stream, so the caller unprepares them before
    // closing.
    delete stream;
    return MMSYSERR_NOERROR;
}
