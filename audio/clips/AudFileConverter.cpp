/*
 * Turns one source audio file into one or two files at the wanted rate, depth and channel layout,
 * and fills clips from the result. The conversion either accepts the source as it stands or writes
 * new files block by block, and leaves the file names, the source rate and the raw loop and slice
 * records in the converter. The import step picks the channel mode, runs the conversion, then
 * opens each output and inserts it into a clip as a segment. Loop and slice records are applied
 * only after that, because both are computed from the clip's length, and the slice grid also needs
 * the beats set by the loop record.
 */
#include "audio/clips/AudFileConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "audio/clips/AudClip.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/PcmToDouble.h"
#include "audio/files/Interfaces.h"
#include "audio/files/WaveFile.h"
#include "audio/files/refs/FileRef.h"
#include "audio/streams/AudResampler.h"
#include "platform/mm/Acm.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Text.h"

namespace {

constexpr DWORD kConvertBlockBytes = 0xC000;

// Holds one file reference and releases it on every way out. Code that releases the file by hand
// must also null the pointer, or it would be released twice.
struct ConvertFile {
    IFile* file = nullptr;
    ~ConvertFile() {
        if (file) file->Release();
    }
};

// The codec manager's stream to 16-bit PCM and its header, closed in every case.
struct ConvertAcm {
    HACMSTREAM stream = nullptr;
    ACMSTREAMHEADER header{};
    bool prepared = false;
    ~ConvertAcm() {
        // The header is unprepared while its stream is still open, as the codec manager needs the
        // stream handle for it.
        if (prepared) acmStreamUnprepareHeader(stream, &header, 0);
        if (stream) acmStreamClose(stream, 0);
    }
};

// The file name without folder and last extension, with either slash as separator: "a/kick.v2.wav"
// gives "kick.v2". A name whose only dot comes first, such as ".wav", is kept whole so that the
// result is not empty.
std::u16string ConvertBaseName(const std::u16string& path) {
    size_t from = path.find_last_of(u"\\/");
    from = from == std::u16string::npos ? 0 : from + 1;
    std::u16string name = path.substr(from);
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

// One double in [-1, 1] to the target's sample bytes, rounded and clamped.
void ConvertPutSample(double v, LONG bits, BYTE* out) {
    // Float output is stored as it comes, without the clamp or the check for finite values that
    // the integer depths get below.
    if (bits == 32) {
        const float f = float(v);
        std::memcpy(out, &f, 4);
        return;
    }
    if (!std::isfinite(v)) v = 0.0;
    const double scale = bits == 24 ? 8388608.0 : 32768.0;
    // The positive end is one step short of the scale: at 16 bits 1.0 becomes 32767 and -1.0
    // becomes -32768. The bytes go out lowest first, so 0.5 gives 16384, stored as 00 40.
    const double s = std::clamp(std::nearbyint(v * scale), -scale, scale - 1.0);
    const int32_t i = int32_t(s);
    out[0] = BYTE(i & 0xFF);
    out[1] = BYTE((i >> 8) & 0xFF);
    if (bits == 24) out[2] = BYTE((i >> 16) & 0xFF);
}

}  // namespace

// Checks the source format, settles the target format, returns early if the source can be used in
// place, and otherwise writes the outputs. outputNames is cleared at the start and filled only
// just before success, so after a failure it is empty.
HRESULT CAudFileConverter::Convert() {
    outputNames.clear();
    missingFrames = 0;
    if (!sourceFileSys || sourceName.empty() || !destFileSys || !namer) return EngineFail(E_INVALIDARG);
    // The early return for a source used in place would skip the appended waves, so copying is
    // forced. Keeping the channels also means a single output, which leaves out[0] free for reuse
    // by the appended waves. Both settings stay changed in the converter afterwards.
    if (convertEmbedded) {
        forceCopy = TRUE;
        channelMode = AUDCONVERT_KEEP;
    }
    ConvertFile source;
    // Read through the cache: a file to import was mostly just written or read by another
    // program, and unbuffered reads would fetch it from the disk again, one buffer at a time.
    HRESULT hr = sourceFileSys->OpenFile(sourceName.c_str(), AUDFILE_READ, 2, sourceOffset, &source.file);
    if (FAILED(hr) || !source.file) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    WAVEFORMATEXTENSIBLE sx{};
    WAVEFORMATEX& sf = sx.Format;
    if (FAILED(hr = source.file->CopyWaveFormat(&sf, sizeof sx))) return EngineFail(hr);

    // Float samples narrower than 32 bits count as neither float nor PCM here, so the check below
    // refuses them.
    const bool isFloat = IsFloatWireFormat(sf) && sf.wBitsPerSample >= 32;
    const bool isPcm = sf.wFormatTag == WAVE_FORMAT_PCM ||
                       (sf.wFormatTag == WAVE_FORMAT_EXTENSIBLE && sf.cbSize >= 22 && !IsFloatWireFormat(sf));
    if ((!isPcm && !isFloat) || sf.nChannels < 1 || sf.nChannels > 2 || sf.nBlockAlign == 0)
        return EngineFail(AUDERR_CLIP_FORMAT);
    // Samples are read by their container: a 20-bit file holds 3 bytes a sample.
    const WORD container = WORD(sf.nBlockAlign / sf.nChannels * 8);
    if (container != 8 && container != 16 && container != 24 && container != 32 && container != 64)
        return EngineFail(AUDERR_CLIP_FORMAT);

    LONG bits = targetBits;
    if (bits == 0) {
        const LONG from = sf.wBitsPerSample;
        // Without a requested depth the source's own is kept from 16 to 32 bits, 64 bits become
        // 32, and anything else, such as 8 bits, takes defaultBits.
        bits = from >= 16 && from <= 32 ? from : from == 64 ? 32 : defaultBits;
    }
    // The depths the engine mixes: a 20-bit source goes to 24 rather than failing.
    if (bits > 16 && bits < 24) bits = 24;
    if (bits != 16 && bits != 24 && bits != 32) return EngineFail(AUDERR_CLIP_FORMAT);
    const LONG rate = targetRate < 1 ? documentRate : targetRate;
    if (rate < 1) return EngineFail(E_INVALIDARG);
    // Kept for the import step, which scales the slice positions from the source's rate.
    sourceRate = LONG(sf.nSamplesPerSec);
    CRiffWaveFile* sourceRiff = dynamic_cast<CRiffWaveFile*>(source.file);
    // Missing bytes are rounded up to whole frames: 10 bytes at 4 bytes a frame count as 3 frames.
    if (sourceRiff && sf.nBlockAlign)
        missingFrames = LONG((ULONGLONG(sourceRiff->GetMissingBytes()) + sf.nBlockAlign - 1) / sf.nBlockAlign);

    // The records are read before the early return below, so a file used in place brings its loop
    // and slices along too. Clearing them first keeps a reused converter from handing on those of
    // an earlier file.
    hasLoop = source.file->HasLoopInfo();
    loopRecord.clear();
    sliceRecord.clear();
    try {
        if (hasLoop) {
            loopRecord.resize(source.file->GetLoopInfoSize());
            if (!loopRecord.empty()) source.file->GetLoopInfo(loopRecord.data(), DWORD(loopRecord.size()));
            sliceRecord.resize(source.file->GetSliceInfoSize());
            if (!sliceRecord.empty()) source.file->GetSliceInfo(sliceRecord.data(), DWORD(sliceRecord.size()));
        }
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }

    const LONG channels = sf.nChannels;
    // A stereo source gives one stereo file when kept, two mono files when split, and otherwise
    // one mono mix. A mono source gives one mono file in every mode.
    const LONG outChannels = channels == 2 && channelMode == AUDCONVERT_KEEP ? 2 : 1;
    const int outputs = channels == 2 && channelMode == AUDCONVERT_SPLIT ? 2 : 1;
    WAVEFORMATEX tf{};
    // A 32-bit target is written as float, so a 32-bit integer source never counts as the same
    // format and is converted.
    tf.wFormatTag = bits < 32 ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
    tf.nChannels = WORD(outChannels);
    tf.nSamplesPerSec = DWORD(rate);
    tf.wBitsPerSample = WORD(bits);
    tf.nBlockAlign = WORD((bits + 7) / 8 * outChannels);
    tf.nAvgBytesPerSec = tf.nBlockAlign * tf.nSamplesPerSec;

    // Used in place: the same 18 bytes (plain form), mono or kept stereo, a file of its own.
    WAVEFORMATEX plain = sf;
    // The extensible tag is replaced by the plain one, the extra size dropped and the byte rate
    // recomputed, so that only real differences in the sample layout make the comparison with the
    // target fail.
    if (plain.wFormatTag == WAVE_FORMAT_EXTENSIBLE) plain.wFormatTag = WORD(isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    plain.cbSize = 0;
    plain.nAvgBytesPerSec = plain.nBlockAlign * plain.nSamplesPerSec;
    const bool same = std::memcmp(&plain, &tf, 18) == 0 && sf.wBitsPerSample == container;
    // The source must be reachable by its name through the destination's file system and start at
    // offset 0, not lie inside another file. Any frame or time limit rules this out, even one
    // longer than the file, since the limit is applied only while copying.
    if (same && (channels == 1 || channelMode == AUDCONVERT_KEEP) && sourceOffset == 0 &&
        destFileSys->FileExists(sourceName.c_str()) && !forceCopy && frameLimit < 0 && timeLimitMs < 0) {
        outputNames.push_back(sourceName);
        return S_OK;
    }

    const bool resample = DWORD(rate) != sf.nSamplesPerSec;
    std::unique_ptr<CAudResampler> resampler;
    if (resample) {
        resampler.reset(new (std::nothrow) CAudResampler(taskAllocator));
        if (!resampler) return EngineFail(E_OUTOFMEMORY);
        WAVEFORMATEX rf = plain;
        // The resampler is handed the raw blocks, so it must be told the width the samples are
        // stored in, not the number of valid bits.
        rf.wBitsPerSample = container;
        if (FAILED(hr = resampler->Init(&rf, DWORD(rate)))) return EngineFail(hr);
    }

    // PCM below 16 bits at the project's rate goes through the codec manager to 16 bits first;
    // deeper samples are converted directly, so none is cut to 16 bits on the way.
    ConvertAcm acm;
    WAVEFORMATEX acmFormat{};
    // After the container check above, only 8-bit samples can get here.
    if (!resample && !isFloat && container < 16) {
        WAVEFORMATEX from = plain;
        from.wBitsPerSample = container;
        acmFormat.wFormatTag = WAVE_FORMAT_PCM;
        acmFormat.nChannels = from.nChannels;
        acmFormat.nSamplesPerSec = from.nSamplesPerSec;
        acmFormat.wBitsPerSample = 16;
        acmFormat.nBlockAlign = WORD(2 * from.nChannels);
        acmFormat.nAvgBytesPerSec = acmFormat.nBlockAlign * acmFormat.nSamplesPerSec;
        // The flag also admits converters that cannot keep up with real time, which does not
        // matter for an import.
        if (acmStreamOpen(&acm.stream, nullptr, &from, &acmFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) !=
            MMSYSERR_NOERROR)
            return EngineFail(AUDERR_CLIP_FORMAT);
    }

    LONG frames = source.file->GetLength();
    if (frames < 0) return EngineFail(AUDERR_FILE_105);
    // A negative limit means none, while 0 gives an output without frames.
    if (frameLimit >= 0) frames = std::min(frames, frameLimit);
    if (timeLimitMs >= 0) {
        // Milliseconds times the source's rate before the division (whole seconds would cut the
        // import short), in the source's frames whatever rate the project has.
        const LONGLONG ms = std::min<LONGLONG>(timeLimitMs, 0x7FFFFFFFll * 1000);
        // At 44100 frames a second, 1500 ms give 66150 frames. The cap on ms keeps the product
        // within 64 bits at usual rates: at 192000 it stays near 4.1e17.
        frames = LONG(std::min<LONGLONG>(frames, ms * LONGLONG(sf.nSamplesPerSec) / 1000));
    }
    // An estimate given when the outputs are created: 44100 frames going from 44100 to 48000 give
    // 48001, the extra one covering the division's rounding. What is really written depends on
    // what the resampler delivers.
    const LONGLONG expected =
        resample ? LONGLONG(frames) * rate / LONGLONG(sf.nSamplesPerSec) + 1 : LONGLONG(frames);

    // The outputs; every one made is deleted again when the conversion fails.
    ConvertFile out[2];
    std::vector<std::u16string> made;
    const std::u16string base = ConvertBaseName(sourceName);
    // Releases the outputs before deleting them, as an open file can refuse deletion, and nulls
    // the pointers so that the destructors do not release them again. Once this exists, every
    // failure has to return through it, or unfinished files would stay behind.
    auto fail = [&](HRESULT code) {
        for (ConvertFile& o : out) {
            if (o.file) o.file->Release();
            o.file = nullptr;
        }
        for (const std::u16string& name : made) destFileSys->DeleteFile(name.c_str());
        return EngineFail(code);
    };
    for (int k = 0; k < outputs; ++k) {
        std::u16string name;
        if (!namer->MakeAudioFileName(base, &name) || name.empty()) return fail(E_FAIL);
        hr = destFileSys->OpenFile(name.c_str(), AUDFILE_CREATE, tf.nBlockAlign, LONG(std::min<LONGLONG>(expected, 0x7FFFFFFF)),
                                   &out[k].file);
        if (FAILED(hr) || !out[k].file) return fail(FAILED(hr) ? hr : AUDERR_FILE_106);
        // Noted only after the file was created, so that a name whose creation failed is not
        // deleted by the cleanup.
        made.push_back(name);
        CRiffWaveFile* riff = dynamic_cast<CRiffWaveFile*>(out[k].file);
        if (riff && sourceRiff && sourceRiff->GetBroadcastWave()) riff->SetBroadcastWave(sourceRiff->GetBroadcastWave());
        if (FAILED(out[k].file->WriteHeader(&tf))) return fail(AUDERR_FILE_106);
    }

    // The block loop: read, to double, resample, to the target depth, mix or split, write.
    const DWORD sourceFrame = sf.nBlockAlign;
    // Counted in whole frames: a 16-bit stereo source with 4 bytes a frame is read 12288 frames at
    // a time.
    const LONG blockFrames = LONG(std::max<DWORD>(1, kConvertBlockBytes / sourceFrame));
    std::vector<BYTE> raw, packed[2];
    std::vector<double> values;
    const size_t outBytes = size_t((bits + 7) / 8);
    std::vector<BYTE> widened;
    try {
        // Sized once for a full block. The codec header below keeps the addresses of raw and
        // widened, so the block loop must not resize either of them.
        raw.resize(size_t(blockFrames) * sourceFrame);
        values.resize(size_t(blockFrames) * size_t(channels));
        if (acm.stream) widened.resize(size_t(blockFrames) * acmFormat.nBlockAlign);
    } catch (const std::bad_alloc&) {
        return fail(E_OUTOFMEMORY);
    }
    if (acm.stream) {
        acm.header.cbStruct = sizeof acm.header;
        acm.header.pbSrc = raw.data();
        acm.header.cbSrcLength = DWORD(raw.size());
        acm.header.pbDst = widened.data();
        acm.header.cbDstLength = DWORD(widened.size());
        if (acmStreamPrepareHeader(acm.stream, &acm.header, 0) != MMSYSERR_NOERROR) return fail(E_FAIL);
        acm.prepared = true;
    }
    const ULONGLONG totalBytes = ULONGLONG(frames) * sourceFrame;
    // Packs n frames of interleaved doubles, with as many channels as the source, into the target
    // layout and writes them. With n at 0 nothing is written, so an empty result from the
    // resampler is fine.
    auto emit = [&](const double* v, DWORD n) -> HRESULT {
        try {
            for (int k = 0; k < outputs; ++k) packed[k].resize(size_t(n) * outBytes * size_t(outChannels));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        for (DWORD i = 0; i < n; ++i) {
            const double* f = v + size_t(i) * size_t(channels);
            if (outputs == 2) {
                ConvertPutSample(f[0], bits, packed[0].data() + i * outBytes);
                ConvertPutSample(f[1], bits, packed[1].data() + i * outBytes);
            } else if (outChannels == 2) {
                // Stereo frames are interleaved: at 16 bits, frame 3 has its left sample at byte
                // 12 and its right one at byte 14.
                ConvertPutSample(f[0], bits, packed[0].data() + 2 * i * outBytes);
                ConvertPutSample(f[1], bits, packed[0].data() + (2 * i + 1) * outBytes);
            } else {
                // Halving the sum keeps two full-scale channels within the range, so the mix does
                // not clip: 0.8 and 0.6 give 0.7.
                ConvertPutSample(channels == 2 ? (f[0] + f[1]) * 0.5 : f[0], bits, packed[0].data() + i * outBytes);
            }
        }
        for (int k = 0; k < outputs; ++k)
            if (n && out[k].file->Write(packed[k].data(), LONG(n)) != LONG(n)) return AUDERR_FILE_106;
        return S_OK;
    };
    // Integer samples kept at their depth are the source's bytes (the way through doubles gives
    // them back exactly): kept whole, or split by channel, without converting each one.
    const bool sameSamples = !isFloat && !acm.stream && (container == 16 || container == 24) && bits == container &&
                             (outputs == 2 || outChannels == channels);
    // Writes n source frames from raw without converting them. For a split at 16 bits, bytes 0 and
    // 1 of each frame go to the first file and bytes 2 and 3 to the second. Otherwise source and
    // output frames have the same layout, and the block is written as it was read.
    auto copy = [&](LONG n) -> HRESULT {
        if (outputs == 2) {
            try {
                for (int k = 0; k < 2; ++k) packed[k].resize(size_t(n) * outBytes);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            const BYTE* from = raw.data();
            for (LONG i = 0; i < n; ++i, from += sourceFrame) {
                std::memcpy(packed[0].data() + size_t(i) * outBytes, from, outBytes);
                std::memcpy(packed[1].data() + size_t(i) * outBytes, from + outBytes, outBytes);
            }
            for (int k = 0; k < 2; ++k)
                if (n && out[k].file->Write(packed[k].data(), n) != n) return AUDERR_FILE_106;
            return S_OK;
        }
        return n && out[0].file->Write(raw.data(), n) != n ? AUDERR_FILE_106 : S_OK;
    };
    for (LONG at = 0; at < frames;) {
        // Progress is counted in source bytes, whatever the size of the output. A false answer
        // cancels, which deletes the files made so far.
        if (progress && !progress->OnProgress(ULONGLONG(at) * sourceFrame, totalBytes)) return fail(E_ABORT);
        const LONG n = std::min(blockFrames, frames - at);
        // The length was settled beforehand, so a short read is a failure and not the end of the
        // file.
        if (source.file->Read(at, AUDFILE_SEEK_BEGIN, raw.data(), n) != n) return fail(AUDERR_FILE_105);
        DWORD produced = 0;
        const double* v = values.data();
        if (resample) {
            double* r = nullptr;
            // The resampler may deliver more or fewer frames than it was given. That is why the
            // position advances by n, the source frames read, and not by produced.
            if (FAILED(hr = resampler->Process(DWORD(n), raw.data(), &produced, &r))) return fail(hr);
            v = r;
        } else if (acm.stream) {
            // The last block is usually shorter, so the source size is set for each block. The
            // codec must turn all of it out: 1000 stereo frames are 2000 bytes in and have to give
            // 4000 bytes back.
            acm.header.cbSrcLength = DWORD(n) * sourceFrame;
            if (acmStreamConvert(acm.stream, &acm.header, ACM_STREAMCONVERTF_BLOCKALIGN) != MMSYSERR_NOERROR ||
                acm.header.cbDstLengthUsed != DWORD(n) * acmFormat.nBlockAlign ||
                !ConvertPcmToDouble(values.data(), widened.data(), n * channels, 16, false))
                return fail(E_FAIL);
            produced = DWORD(n);
        } else if (sameSamples) {
            // These bytes are already in the target depth, so the block skips both the doubles and
            // emit, and has to advance the position itself.
            if (FAILED(hr = copy(n))) return fail(hr);
            at += n;
            continue;
        } else {
            if (!ConvertPcmToDouble(values.data(), raw.data(), n * channels, container, isFloat))
                return fail(AUDERR_CLIP_FORMAT);
            produced = DWORD(n);
        }
        if (FAILED(hr = emit(v, produced))) return fail(hr);
        at += n;
    }
    if (resample) {
        DWORD produced = 0;
        double* r = nullptr;
        // The resampler can still hold frames after the last block. Without this step the end of
        // the sound would be cut off.
        if (FAILED(hr = resampler->Flush(&produced, &r))) return fail(hr);
        if (FAILED(hr = emit(r, produced))) return fail(hr);
    }
    // Closing completes the headers.
    for (ConvertFile& o : out) {
        if (o.file && FAILED(o.file->Close())) return fail(AUDERR_FILE_106);
    }
    // Each appended wave as it is stored: its own format, no resampling.
    for (DWORD index = 0; convertEmbedded && sourceRiff && sourceRiff->OpenEmbeddedWave(sourceName.c_str(), index);
         ++index) {
        // Opening an embedded wave switches the source object to that wave, so format, length and
        // reads from source.file now belong to it. The formats and frame counts worked out above
        // still describe the main wave and must not be used here. The buffer has room for an
        // extensible format.
        BYTE ef[WAVEFORMATEXTENSIBLE_WIRE_SIZE] = {};
        WAVEFORMATEX& f = *reinterpret_cast<WAVEFORMATEX*>(ef);
        if (FAILED(hr = source.file->CopyWaveFormat(&f, sizeof ef))) return fail(hr);
        const LONG length = source.file->GetLength();
        if (f.nBlockAlign == 0 || length < 0) return fail(AUDERR_CLIP_FORMAT);
        std::u16string name;
        if (!namer->MakeAudioFileName(base, &name) || name.empty()) return fail(E_FAIL);
        ConvertFile& o = out[0];
        // The first slot is reused for each wave in turn; its previous file was closed before this
        // point.
        if (o.file) o.file->Release();
        o.file = nullptr;
        hr = destFileSys->OpenFile(name.c_str(), AUDFILE_CREATE, f.nBlockAlign, length, &o.file);
        if (FAILED(hr) || !o.file) return fail(FAILED(hr) ? hr : AUDERR_FILE_106);
        // The names join those of the main output, so a failure in a later wave deletes all the
        // files of this import.
        made.push_back(name);
        if (FAILED(o.file->WriteHeader(&f))) return fail(AUDERR_FILE_106);
        // The frame size comes from the wave itself and can exceed the block size, in which case
        // one frame is read at a time.
        const LONG perBlock = LONG(std::max<DWORD>(1, kConvertBlockBytes / f.nBlockAlign));
        try {
            raw.resize(size_t(perBlock) * f.nBlockAlign);
        } catch (const std::bad_alloc&) {
            return fail(E_OUTOFMEMORY);
        }
        for (LONG at = 0; at < length;) {
            const LONG n = std::min(perBlock, length - at);
            if (source.file->Read(at, AUDFILE_SEEK_BEGIN, raw.data(), n) != n) return fail(AUDERR_FILE_105);
            if (o.file->Write(raw.data(), n) != n) return fail(AUDERR_FILE_106);
            at += n;
        }
        if (FAILED(o.file->Close())) return fail(AUDERR_FILE_106);
        o.file->Release();
        o.file = nullptr;
    }
    // The last chance to cancel: a false answer here still deletes the finished files.
    if (progress && !progress->OnProgress(totalBytes, totalBytes)) return fail(E_ABORT);
    outputNames = made;
    return S_OK;
}

// ---- filling clips from an import -------------------------------------------------------------



namespace {

// Reads four bytes at a byte offset. A field that does not fit into the record reads as 0, so
// short records need no check at each call.
DWORD ImportGet32(const std::vector<BYTE>& b, size_t at) {
    DWORD v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

LONGLONG ImportGet64(const std::vector<BYTE>& b, size_t at) {
    LONGLONG v = 0;
    if (at + 8 <= b.size()) std::memcpy(&v, b.data() + at, 8);
    return v;
}

}  // namespace

// Bit 0 of the first field marks a one-shot. Records under 24 bytes, which ApplyLoopRecord ignores
// as well, give FALSE.
BOOL LoopRecordIsOneShot(const std::vector<BYTE>& acid) {
    return acid.size() >= 24 && (ImportGet32(acid, 0) & 1) ? TRUE : FALSE;
}

// Sets the clip's loop, beats, tempo and root from the record: flags at byte 0, root note at 4,
// beats at 12 and tempo as a float at 20. The clip stays untouched if the record is short or if
// the length or rate is not positive, as both are divided by below.
void ApplyLoopRecord(CAudClip& clip, const std::vector<BYTE>& acid, LONG rate) {
    if (acid.size() < 24) return;
    const DWORD flags = ImportGet32(acid, 0);
    const WORD root = WORD(acid[4] | acid[5] << 8);
    LONG beats = LONG(std::min<DWORD>(ImportGet32(acid, 12), 0x7FFFFFFF));
    float chunkTempo;
    std::memcpy(&chunkTempo, acid.data() + 20, 4);
    const double length = clip.GetLength();
    if (length <= 0 || rate <= 0) return;
    BOOL notOneShot = (flags & 1) == 0;
    const BOOL stretch = (flags & 4) && (notOneShot || (flags & 8));
    // By default the tempo follows from the beats and the duration: 8 beats over 4 seconds give
    // 120 beats a minute.
    double tempo = beats / (length / rate / 60.0);
    bool skipCap = false;
    // With bit 3 set the stored tempo leads and the beats follow from it: 5.2 seconds at 120 give
    // 10.4, cut to 10. A result below one beat, or a tempo that is not finite, gives 1 beat. Such
    // a clip does not repeat, and it is loop-enabled only if bit 2 is set too.
    if (flags & 8) {
        tempo = std::isfinite(chunkTempo) ? double(chunkTempo) : 0.0;
        const double b = length / rate / 60.0 * tempo;
        beats = b >= 1.0 && b < 2147483647.0 ? LONG(b) : 1;
        if (b < 1.0) skipCap = true;
        notOneShot = FALSE;
    }
    // Above 1024, the count is replaced by the power of two nearest, on a logarithmic scale, to
    // the number of half seconds: 10 seconds are 20 halves, log2 is 4.32, which rounds to 4 and
    // gives 16 beats.
    if (!skipCap && beats > 1024) beats = LONG(std::pow(2.0, std::round(std::log2(length / (rate * 0.5)))));
    clip.SetLoopEnabled(notOneShot || stretch);
    clip.SetLoopRepeats(notOneShot);
    clip.SetPitchFollow((flags & 2) != 0);
    clip.SetBeats(beats);
    // Only the note within the octave is kept, shifted by 3: note 60 becomes 3 and note 69 becomes
    // 0.
    clip.SetRootKey(LONG((root + 3) % 12));
    clip.SetTempo(tempo);
    clip.SetUnitsPerFrame(double(beats) * 62914560.0 / length);
}

// Replaces the clip's slice positions with those of the record, multiplied by f to get from source
// frames to the clip's frames. The record is a 28-byte head followed by entries of 32 bytes.
// hasSlices is set even if no position passes the checks.
void ApplySliceRecord(CAudClip& clip, const std::vector<BYTE>& strc, double f) {
    if (strc.size() < 28 || !clip.GetImp()) return;
    CAudEventImp& imp = *clip.GetImp();
    imp.hasSlices = TRUE;
    imp.transients.clear();
    // Only the entries the record really holds.
    const DWORD stored = ImportGet32(strc, 4);
    // The stored count is capped by the size: a record of 92 bytes yields at most 2 entries,
    // whatever it claims.
    const size_t count = std::min<size_t>(stored, (strc.size() - 28) / 32);
    const LONG length = clip.GetLength();
    for (size_t e = 0; e < count; ++e) {
        const size_t at = 28 + 32 * e;
        const DWORD type = ImportGet32(strc, at);
        if (type != 0 && type != 2) continue;
        const double a = std::round(double(ImportGet64(strc, at + 8)) * f);
        const double b = std::round(double(ImportGet64(strc, at + 16)) * f);
        // The position must lie strictly inside the clip, as a cut at its start would divide
        // nothing. An entry of type 2 also needs a second position other than 0, while type 0 does
        // without it.
        if (a != 0 && (b != 0 || type == 0) && a > 0 && a < length) imp.transients.push_back(LONG(a));
    }
    // Without entries the slices form an even grid. Code 2 means one slice a beat, and each step
    // up doubles that: code 4 with 4 beats gives 16 slices, so in a clip of 88200 frames the first
    // cut is at 5512. Entries that were all rejected above do not lead here.
    if (count == 0) {
        const LONG code = LONG(ImportGet32(strc, 24));
        const double q = code >= 2 && code < 32 ? std::pow(2.0, code - 2) : 0.0;
        if (q > 0) {
            const double n = std::round(clip.GetBeats() * q);
            if (n >= 1 && n <= 2048)
                for (LONG i = 1; i < LONG(n); ++i) {
                    // Positions that fall on the clip's start (a grid finer than its frames) are skipped.
                    const LONG p = LONG(double(i) / n * length);
                    if (p > 0) imp.transients.push_back(p);
                }
        }
    }
}


// Converts the source and inserts each output at the start of its clip. A mono source gives one
// output even when two clips are passed, and the second clip is then left as it was.
BOOL ImportAudioFileToClips(CAudFileConverter& converter, CFileRefTable& table, IFileRefDocument* document,
                            CAudClip* clips[2], BOOL noSplit, BOOL makeLoop, LONGLONG startTimeMs) {
    if (!clips || !clips[0] || converter.sourceName.empty()) return EngineFail(E_INVALIDARG), FALSE;
    converter.channelMode = clips[1] ? AUDCONVERT_SPLIT : noSplit ? AUDCONVERT_MIX_TO_MONO : AUDCONVERT_KEEP;
    // The value bounds how much of the source is imported, counted from its beginning. A negative
    // one leaves the converter's own limit in place.
    if (startTimeMs >= 0) converter.timeLimitMs = startTimeMs;
    if (FAILED(converter.Convert())) return FALSE;
    // One output with the source's name, ignoring case, means that the source is used in place and
    // no copy was made.
    const bool itself = converter.outputNames.size() == 1 &&
                        _wcsicmp(converter.outputNames[0].c_str(), converter.sourceName.c_str()) == 0;
    for (int k = 0; k < 2 && clips[k] && size_t(k) < converter.outputNames.size(); ++k) {
        CFileRef* ref = CFileRef::Open(table, document, converter.outputNames[size_t(k)].c_str(), FALSE);
        if (!ref || !ref->GetFile()) {
            if (ref) ref->Release();
            return EngineFail(AUDERR_FILE_103), FALSE;
        }
        if (itself) ref->MarkExternalUnlessInProjectFolder(document);
        CAudSegment s;
        s.SetFileRef(ref);
        // The segment has counted the reference by now, so ref can still be used until s goes out
        // of scope at the end of this pass.
        ref->Release();
        s.length = ref->GetFile()->GetLength();
        const LONG length = s.length;
        // A clip that may loop gets its whole range loaded up front, unless it is loaded already.
        if ((converter.hasLoop || makeLoop) && length > 0 && !ref->IsRangePreloaded(0, length) &&
            !ref->PreloadRange(0, length))
            return FALSE;
        if (!clips[k]->GetImp() || !clips[k]->GetImp()->InsertSegment(s, 0)) return EngineFail(E_OUTOFMEMORY), FALSE;
        CAudClip& clip = *clips[k];
        if (converter.hasLoop) {
            ApplyLoopRecord(clip, converter.loopRecord, converter.documentRate);
            // Going from 44100 to 48000, a slice stored at frame 22050 lands at frame 24000.
            const double f = converter.sourceRate > 0 ? double(converter.documentRate) / converter.sourceRate : 1.0;
            ApplySliceRecord(clip, converter.sliceRecord, f);
        }
        // Done after the record, so a clip that already loops through it keeps its beats and pitch
        // setting.
        if (makeLoop) MakeWholeLoop(clip);
    }
    return TRUE;
}

// Makes the clip's full length the loop source. A clip that does not loop yet is switched to
// looping with no beat count and no pitch following; one that does keeps its settings.
void MakeWholeLoop(CAudClip& clip) {
    clip.SetLoopSourceLength(clip.GetLength());
    if (!clip.GetLoopEnabled()) {
        clip.SetLoopEnabled(TRUE);
        clip.SetPitchFollow(FALSE);
        clip.SetBeats(0);
        clip.SetLoopClip(TRUE);
    }
}

// Decides whether the source must be copied into the project, then runs the import with this clip
// and the optional second one. A forceCopy set here stays set in the converter.
BOOL CAudClip::ImportFile(CAudFileConverter& converter, CFileRefTable& table, IFileRefDocument* document,
                          BOOL copyOption, CAudClip* second, BOOL noSplit, BOOL makeLoop, LONGLONG startTimeMs) {
    if (copyOption && !converter.forceCopy) {
        // Files already in the project's audio folder stay where they are.
        // (A document without a folder holds no file; "/a/audio2" is not inside "/a/audio".)
        std::u16string folder = document ? document->GetAudioFolder() : std::u16string();
        const std::u16string& path = converter.sourceName;
        // With the separator added, "C:/p/audio/" has 11 characters: the first 10 are compared
        // ignoring case, and the eleventh of the path may be either slash.
        if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
        const bool inside = !folder.empty() && path.size() > folder.size() &&
                            _wcsnicmp(path.c_str(), folder.c_str(), folder.size() - 1) == 0 &&
                            (path[folder.size() - 1] == u'/' || path[folder.size() - 1] == u'\\');
        if (!inside) converter.forceCopy = TRUE;
    }
    CAudClip* clips[2] = {this, second};
    return ImportAudioFileToClips(converter, table, document, clips, noSplit, makeLoop, startTimeMs);
}
