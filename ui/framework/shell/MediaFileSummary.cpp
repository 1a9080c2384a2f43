/*
 * Builds the one-line description of a wave or MIDI file and decides which extensions count as
 * media. GetFileInfoText chooses the reader by the path's ending; the wave side runs through
 * CWaveFileSummary, whose members Read fills from the RIFF chunks. Format and data chunks are
 * required, while the tempo and root note come from an optional one. Fixed wording and most known
 * extensions come from string resources.
 */
#include "ui/framework/shell/MediaFileSummary.h"

#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "foundation/ResString.h"
#include "platform/win/Debug.h"
#include "platform/win/Path.h"
#include "platform/win/Text.h"
#include "ui/framework/shell/MidiFileSummary.h"

namespace {

const UINT kMidExtension = 16714;
const UINT kMidiExtension = 16716;
const UINT kRiffMidiExtension = 17584;  // a RIFF file: summarised as a wave file would be
const UINT kKaraokeExtension = 18063;
const UINT kMidiSummary = 16947;
const UINT kMidiTempo = 16953;
const UINT kMono = 16800;
const UINT kStereo = 16801;
const UINT kWaveSummary = 17409;
const UINT kWaveTempo = 17411;

// The table starts at A, so C has index 3.
const char16_t* const kNoteNames[12] = {u"A", u"A#", u"B", u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#"};

// The "acid" chunk's fields end at byte 16; nothing past its first 24 bytes is read.
const LONG kAcidBytes = 24;

// Assembling the value byte by byte gives little-endian order and needs no alignment of the
// pointer.
DWORD Le32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
WORD Le16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

class AbsentAudioVideoExtensions final : public IAudioVideoExtensions {
public:
    BOOL IsAudioVideoFileExtension(LPCWSTR) const override {
        // The atomic exchange lets only the first call write the message, even if several threads
        // ask at once.
        if (!m_logged.exchange(true)) OutputDebugStringW(u"media import absent: no audio or video file types\n");
        return FALSE;
    }

private:
    mutable std::atomic<bool> m_logged{false};
};

void AppendTempo(CString& text, UINT formatId, int tempo) {
    CString part;
    part.Format(formatId, tempo);
    text += u", ";
    text += part;
}

void AppendNote(CString& text, int index) {
    // An index outside the table adds nothing, not even the comma; index 3 adds ", [C]".
    if (index < 0 || index > 11) return;
    text += u", [";
    text += kNoteNames[index];
    text += u"]";
}

}  // namespace

const IAudioVideoExtensions& GetAbsentAudioVideoExtensions() {
    static AbsentAudioVideoExtensions absent;
    return absent;
}

LPCWSTR NoteNameOfIndex(int index) { return index >= 0 && index < 12 ? kNoteNames[index] : u""; }

CWaveFileSummary::CWaveFileSummary() {
    std::memset(&m_format, 0, sizeof m_format);
    std::memset(&m_tagDetails, 0, sizeof m_tagDetails);
    // acmFormatTagDetails requires the structure's size to be filled in before the call.
    m_tagDetails.cbStruct = sizeof m_tagDetails;
}

BOOL CWaveFileSummary::Read(LPCWSTR path) {
    HMMIO file = mmioOpen(const_cast<LPWSTR>(path), nullptr, MMIO_READ | MMIO_DENYNONE);
    if (!file) return FALSE;
    const BOOL ok = ReadOpen(file);
    mmioClose(file, 0);
    return ok;
}

// Returns FALSE as soon as a required step fails, and members filled up to then keep their values,
// so use them only after TRUE.
BOOL CWaveFileSummary::ReadOpen(HMMIO file) {
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) return FALSE;
    // The RIFF data begins with the four-byte form type, so the first chunk follows it: at 12 when
    // the RIFF header starts the file.
    const LONG listStart = LONG(riff.dwDataOffset + 4);

    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return FALSE;
    BYTE fmt[WAVEFORMATEX_WIRE_SIZE] = {};
    // A 16 byte format chunk is valid and has no cbSize; the zeroed buffer then supplies 0 for it.
    const LONG want = LONG(chunk.cksize < sizeof fmt ? chunk.cksize : sizeof fmt);
    if (mmioRead(file, reinterpret_cast<char*>(fmt), want) != want) return FALSE;
    m_format.wFormatTag = Le16(fmt);
    m_format.nChannels = Le16(fmt + 2);
    m_format.nSamplesPerSec = Le32(fmt + 4);
    m_format.nAvgBytesPerSec = Le32(fmt + 8);
    m_format.nBlockAlign = Le16(fmt + 12);
    m_format.wBitsPerSample = Le16(fmt + 14);
    m_format.cbSize = Le16(fmt + 16);
    if (mmioAscend(file, &chunk, 0) != MMSYSERR_NOERROR) return FALSE;

    // Chunks may come in any order: each search starts again at the top of the list.
    if (mmioSeek(file, listStart, SEEK_SET) != listStart) return FALSE;
    chunk = MMCKINFO{};
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return FALSE;
    // A data chunk that claims more than the file holds counts what is there.
    DWORD dataSize = chunk.cksize;
    const DWORD length = TalvoMmioLength(file);
    // With data at 44 in a file of 1044 bytes, a claimed 5000 becomes 1000. The offset is tested
    // first because the subtraction is unsigned and would wrap.
    if (chunk.dwDataOffset > length) dataSize = 0;
    else if (dataSize > length - chunk.dwDataOffset) dataSize = length - chunk.dwDataOffset;
    mmioAscend(file, &chunk, 0);  // leaving the last chunk may step past the end of a cut file
    // 64-bit: 65535 channels of 65535 bits overflow an int.
    m_bytesPerFrame = int((int64_t(m_format.nChannels) * m_format.wBitsPerSample) >> 3);
    // Formats that state 0 bits per sample would divide by zero, so they count bytes instead. For
    // 16-bit stereo a frame is 4 bytes, and 176400 bytes give 44100 frames.
    m_frames = dataSize / DWORD(m_bytesPerFrame > 1 ? m_bytesPerFrame : 1);
    const DWORD rate = m_format.nSamplesPerSec > 0 ? m_format.nSamplesPerSec : 1;
    // In hundredths of a second: 66150 frames at 44100 give 150. The product is taken in 64 bits
    // because frames times 100 can exceed 32.
    m_duration = int(uint64_t(m_frames) * 100 / rate);

    if (mmioSeek(file, listStart, SEEK_SET) != listStart) return FALSE;
    chunk = MMCKINFO{};
    chunk.ckid = mmioFOURCC('a', 'c', 'i', 'd');
    if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
        BYTE acid[kAcidBytes] = {};
        // A shorter chunk is read as far as it goes, and the missing fields stay zero.
        const LONG need = chunk.cksize < DWORD(kAcidBytes) ? LONG(chunk.cksize) : kAcidBytes;
        if (mmioRead(file, reinterpret_cast<char*>(acid), need) == need) {
            const DWORD flags = Le32(acid);
            const int root = Le16(acid + 4);
            const LONG beats = LONG(Le32(acid + 12));
            m_tempo = 0;
            if (m_frames > 0 && m_format.nSamplesPerSec > 0) {
                const double minutes = double(m_frames) / m_format.nSamplesPerSec / 60.0;
                // The tempo comes from the beat count and the length: 8 beats in 4 seconds give
                // 120. Adding 0.5 rounds to the nearest whole number.
                const double tempo = beats / minutes + 0.5;
                // The range is checked first because converting a double that does not fit an int
                // is undefined.
                if (tempo > 0 && tempo < 2147483647.0) m_tempo = int(tempo);
            }
            m_oneShot = (flags & 1) ? TRUE : FALSE;
            m_rootNoteSet = (flags & 2) ? TRUE : FALSE;
            // The file counts notes from C and the name table from A, hence the shift by 3: root
            // 60 gives 63 % 12 = 3, which is C.
            m_rootNote = (root + 3) % 12;
        }
        if (mmioAscend(file, &chunk, 0) != MMSYSERR_NOERROR) return FALSE;
    }

    m_tagDetails.dwFormatTag = m_format.wFormatTag;
    // An unknown codec is no failure; the summary merely leaves out its name.
    m_codecNameKnown =
        acmFormatTagDetails(nullptr, &m_tagDetails, ACM_FORMATTAGDETAILSF_FORMATTAG) == MMSYSERR_NOERROR;
    return TRUE;
}

BOOL EndsWithNoCase(LPCWSTR text, LPCWSTR suffix) {
    if (!text || !suffix) return FALSE;
    const size_t n = std::char_traits<char16_t>::length(text);
    const size_t m = std::char_traits<char16_t>::length(suffix);
    // An empty suffix matches every text, so callers test for one beforehand.
    return m <= n && _wcsicmp(text + (n - m), suffix) == 0;
}

// The result points into the given path and lives only as long as it does.
LPCWSTR FileExtensionOf(LPCWSTR path) {
    if (!path) return u"";
    LPCWSTR name = PathFindFileNameW(path);
    LPCWSTR ext = PathFindExtensionW(name);
    // A name whose only dot comes first, such as ".mid", counts as having no extension, and the
    // empty end of the name is returned.
    return ext == name ? name + std::char_traits<char16_t>::length(name) : ext;
}

BOOL IsMidiFileExtension(LPCWSTR extension) {
    if (!extension || !*extension) return FALSE;
    for (UINT id : {kMidExtension, kRiffMidiExtension, kMidiExtension, kKaraokeExtension}) {
        LPCWSTR known = LoadResString(id);
        // A resource string that loads empty is skipped.
        if (*known && _wcsicmp(extension, known) == 0) return TRUE;
    }
    return FALSE;
}

BOOL IsMediaFileExtension(const IAudioVideoExtensions& media, LPCWSTR extension) {
    return media.IsAudioVideoFileExtension(extension) || IsMidiFileExtension(extension);
}

BOOL GetFileInfoText(CString& text, LPCWSTR path) {
    // Cleared first, so the text is empty whenever FALSE is returned.
    text.Empty();
    if (!path) return FALSE;
    bool midi = false;
    for (UINT id : {kMidExtension, kMidiExtension, kKaraokeExtension}) {
        LPCWSTR known = LoadResString(id);
        if (*known && EndsWithNoCase(path, known)) midi = true;
    }
    if (midi) {
        MidiFileSummary summary;
        if (!ReadMidiFileSummary(summary, path)) return FALSE;
        text.Format(kMidiSummary, summary.format, summary.trackCount);
        if (summary.tempoKnown) AppendTempo(text, kMidiTempo, summary.tempo);
        if (summary.keyKnown) AppendNote(text, summary.keyIndex);
        return TRUE;
    }
    CWaveFileSummary wave;
    if (!wave.Read(path)) return FALSE;
    if (wave.m_codecNameKnown) {
        text = wave.m_tagDetails.szFormatTag;
        text += u" ";
    }
    CString line;
    // The duration goes in as whole seconds and hundredths, so 150 is passed as 1 and 50. Any
    // channel count other than 1 is worded as stereo.
    line.Format(kWaveSummary, int(wave.m_format.nSamplesPerSec), int(wave.m_format.wBitsPerSample),
                LoadResString(wave.m_format.nChannels == 1 ? kMono : kStereo), unsigned(wave.m_frames),
                wave.m_duration / 100, wave.m_duration % 100);
    text += line;
    // A one-shot sound shows no tempo, even if one was worked out.
    if (!wave.m_oneShot && wave.m_tempo > 0) AppendTempo(text, kWaveTempo, wave.m_tempo);
    if (wave.m_rootNoteSet) AppendNote(text, wave.m_rootNote);
    return TRUE;
}
