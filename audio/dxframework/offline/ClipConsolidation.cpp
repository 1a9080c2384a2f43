/*
 * Copies just the frames that a set of clips uses out of their audio files into new files, one per
 * format, and points the clips at them. A Begin call sets the mode (3 copies the data as it is, 2
 * converts it to a target bit depth), CollectClip gathers the clips, and RunConsolidation does the
 * work and then empties the collection, whatever the outcome. The run merges the used ranges per
 * file, writes them one after another, and uses the recorded offsets to move the segments of
 * cloned clips. The real clips are touched only once all of that has succeeded.
 */
#include "audio/dxframework/offline/ClipConsolidation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>

#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudFxOutput.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/SampleConverters.h"
#include "audio/files/refs/FileRef.h"
#include "audio/streams/Dither.h"

namespace {

constexpr LONG kTransferBytes = 0x80000;
constexpr LONG kMaxChunkFrames = 32768;
// Progress texts: the copy (27005) and the repointing of the clips (27059).
constexpr UINT kCopyText = 27005;

// A format reduced to what keys compare: tag 1 or 3, channels, rate, bits, frame size.
WAVEFORMATEX PlainFormat(const WAVEFORMATEX& f, bool isFloat) {
    WAVEFORMATEX p{};
    p.wFormatTag = WORD(isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    p.nChannels = f.nChannels;
    p.nSamplesPerSec = f.nSamplesPerSec;
    p.wBitsPerSample = f.wBitsPerSample;
    // Bits are rounded up to whole bytes: 24-bit stereo gives 2 * ((24 + 7) / 8) = 6 bytes.
    p.nBlockAlign = WORD(f.nChannels * ((f.wBitsPerSample + 7) / 8));
    p.nAvgBytesPerSec = p.nSamplesPerSec * p.nBlockAlign;
    return p;
}

// Keys order by their fields (tag, channels, rate, bits), never by padding bytes.
auto KeyFields(const WAVEFORMATEX& f) {
    // The frame size can be left out, since in a plain format it follows from channels and bits.
    return std::make_tuple(f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.wBitsPerSample);
}
bool KeyLess(const WAVEFORMATEX& a, const WAVEFORMATEX& b) { return KeyFields(a) < KeyFields(b); }
bool KeyEqual(const WAVEFORMATEX& a, const WAVEFORMATEX& b) { return KeyFields(a) == KeyFields(b); }

// The frames used of one source file. ref is borrowed from the segments, without a count of its
// own; offsets runs parallel to ranges and is filled during the copy.
struct FileUse {
    CFileRef* ref = nullptr;
    WAVEFORMATEX format{};                       // the file's own, plain
    std::vector<std::pair<LONG, LONG>> ranges;   // used frames, merged, in order
    std::vector<LONG> offsets;                   // where each range lands in its output
    int entry = -1;
};

// One new file. total is the sum of the merged ranges that go into it, and ref is a count the run
// owns and releases in Undo.
struct Entry {
    WAVEFORMATEX key{};
    LONG total = 0;
    std::unique_ptr<CAudFxOutputFile> out;
    CFileRef* ref = nullptr;
};

// Joins ranges that overlap or touch: (100,200), (150,300), (300,350) and (500,600) become
// (100,350) and (500,600). Sorting first makes it enough to compare with the last merged range.
void Merge(std::vector<std::pair<LONG, LONG>>& ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<LONG, LONG>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
        else merged.push_back(r);
    }
    ranges.swap(merged);
}

}  // namespace

// Frames of 4 bytes reach the cap of 32768, frames of 64 bytes give 524288 / 64 = 8192. The widest
// frame the run asks for, 4 * 65535 bytes, still gives 2, so the copy loop moves forward.
LONG CClipConsolidation::ChunkFrames(LONG frameBytes) {
    return frameBytes <= 0 ? kMaxChunkFrames : std::min<LONG>(kMaxChunkFrames, kTransferBytes / frameBytes);
}

// Mode 3 leaves external files where they are and keeps the sample format.
BOOL CClipConsolidation::BeginConsolidate() {
    ResetConsolidation();
    m_includeExternal = FALSE;
    m_mode = 3;
    return TRUE;
}

// Mode 2 takes external files as well. The target depth is only stored here; RunConsolidation
// refuses anything but 16, 24 or 32.
BOOL CClipConsolidation::BeginConvert(LPCWSTR baseName, LONG targetBits, BOOL dither, LONG ditherAlgorithm) {
    ResetConsolidation();
    m_baseName = baseName ? baseName : u"";
    if (m_baseName.size() > 260) m_baseName.resize(260);
    m_targetBits = targetBits;
    m_dither = dither;
    m_ditherAlgorithm = ditherAlgorithm;
    m_includeExternal = TRUE;
    m_mode = 2;
    return TRUE;
}

// Mode, target depth and dither settings stay set; only the clips and the base name go.
void CClipConsolidation::ResetConsolidation() {
    m_collected.clear();
    m_baseName.clear();
}

// Segments without a reference or without an open file are passed over, and external files too
// unless the mode includes them.
bool CClipConsolidation::Takes(const CFileRef* ref) const {
    return ref && ref->GetFile() && (m_includeExternal || !ref->IsExternal());
}

BOOL CClipConsolidation::CollectClip(CAudClip* clip) {
    if (!clip) return EngineFail(E_POINTER), FALSE;
    // A clip given twice is accepted but kept once, so it is rebuilt and swapped a single time.
    if (std::find(m_collected.begin(), m_collected.end(), clip) != m_collected.end()) return TRUE;
    try {
        m_collected.push_back(clip);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    return TRUE;
}

BOOL CClipConsolidation::RunConsolidation() {
    m_cancelled = FALSE;
    const bool converting = m_mode == 2;
    // Empties the collection on every way out, including the argument checks below.
    struct Cleanup {
        CClipConsolidation* self;
        ~Cleanup() { self->ResetConsolidation(); }
    } cleanup{this};
    if (m_mode != 2 && m_mode != 3) return EngineFail(E_UNEXPECTED), FALSE;
    if (converting && m_targetBits != 16 && m_targetBits != 24 && m_targetBits != 32) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_run.fileSys || !m_run.files || !m_run.names) return EngineFail(E_INVALIDARG), FALSE;

    std::vector<FileUse> files;
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<CAudClip>> rebuilt;
    bool keep = false;
    // Declared after the vectors it refers to, so it runs while they still exist. The copies go
    // first, then the references, then the files, which are deleted unless keep was set.
    struct Undo {
        std::vector<Entry>& entries;
        std::vector<std::unique_ptr<CAudClip>>& rebuilt;
        bool& keep;
        ~Undo() {
            rebuilt.clear();
            for (Entry& e : entries) {
                if (e.ref) e.ref->Release();
                if (e.out) e.out->Settle(keep);
            }
        }
    } undo{entries, rebuilt, keep};

    // Changes depth and tag only; channels and rate stay. A target of 32 bits means floats.
    auto targetOf = [&](const WAVEFORMATEX& f) {
        WAVEFORMATEX t = f;
        t.wBitsPerSample = WORD(m_targetBits);
        return PlainFormat(t, m_targetBits >= 32);
    };
    // The tag counts too: a 32-bit integer file is not at a 32-bit target, which is float, and so
    // gets converted.
    auto atTarget = [&](const WAVEFORMATEX& f) { return converting && KeyEqual(f, targetOf(f)); };
    try {
        // The used frames of every file the clips play.
        for (CAudClip* clip : m_collected) {
            CAudEventImp* table = clip->GetImp();
            WAVEFORMATEX f{};
            if (!table || !table->CopyWaveFormat(&f, sizeof f) || f.nChannels == 0) return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
            for (int i = 0; i < table->GetCount(); ++i) {
                const CAudSegment* s = table->At(i);
                // Silence, empty segments and files not taken keep their segments unchanged.
                if (!Takes(s->fileRef) || s->fileStart < 0 || s->length <= 0) continue;
                auto it = std::find_if(files.begin(), files.end(), [&](const FileUse& u) { return u.ref == s->fileRef; });
                if (it == files.end()) {
                    FileUse u;
                    u.ref = s->fileRef;
                    // Room for an extensible header, which is longer than the plain one;
                    // PlainFormat then reduces it to tag 1 or 3.
                    WAVEFORMATEXTENSIBLE x{};
                    if (FAILED(s->fileRef->GetFile()->CopyWaveFormat(&x.Format, sizeof x)) || x.Format.nChannels == 0)
                        return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
                    u.format = PlainFormat(x.Format, IsFloatWireFormat(x.Format) && x.Format.wBitsPerSample >= 32);
                    files.push_back(u);
                    it = files.end() - 1;
                }
                // The end is exclusive, so adjoining segments give touching ranges that Merge can
                // join.
                it->ranges.emplace_back(s->fileStart, s->fileStart + s->length);
            }
        }
        // Files already at the target width keep their segments.
        files.erase(std::remove_if(files.begin(), files.end(), [&](const FileUse& u) { return atTarget(u.format); }),
                    files.end());
        // Ordering by path makes the layout of the new files independent of the order in which
        // clips were collected.
        std::sort(files.begin(), files.end(), [](const FileUse& a, const FileUse& b) {
            return std::u16string(a.ref->GetPath()) < std::u16string(b.ref->GetPath());
        });
        for (FileUse& u : files) {
            // Frames played by several segments are copied once, and the rebuild relies on ranges
            // that are sorted and do not overlap.
            Merge(u.ranges);
            const WAVEFORMATEX key = converting ? targetOf(u.format) : u.format;
            auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return KeyEqual(e.key, key); });
            if (it == entries.end()) {
                entries.emplace_back();
                entries.back().key = key;
                it = entries.end() - 1;
            }
            for (const auto& r : u.ranges) it->total += r.second - r.first;
        }
        // With no clips at all the run still makes one file, a single mono 16-bit frame of
        // silence.
        if (m_collected.empty()) {
            WAVEFORMATEX silent{};
            silent.nChannels = 1;
            silent.nSamplesPerSec = 44100;
            silent.wBitsPerSample = 16;
            entries.emplace_back();
            entries.back().key = PlainFormat(silent, false);
            entries.back().total = 1;
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return KeyLess(a.key, b.key); });
        // Indices are handed out only after the sort, which moves the entries about.
        for (FileUse& u : files)
            for (size_t n = 0; n < entries.size(); ++n)
                if (KeyEqual(entries[n].key, converting ? targetOf(u.format) : u.format)) u.entry = int(n);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }

    // Every new file written and finished.
    std::vector<BYTE> first, second;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    try {
        first.assign(size_t(kTransferBytes), 0);
        second.assign(size_t(kTransferBytes), 0);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    // Algorithm 0 means no dither. One state serves all the files of the run.
    AudDitherState ditherer(m_dither ? m_ditherAlgorithm : 0);
    InitDitherState(&ditherer, FALSE);
    LONGLONG grand = 0, done = 0;
    for (const Entry& e : entries) grand += e.total;
    // At least 1, which keeps the progress range above zero when there is nothing to copy.
    const LONG range = LONG(std::min<LONGLONG>(std::max<LONGLONG>(grand, 1), 0x7FFFFFFF));
    EngineMessage message;
    EngineMessageInitFromResource(message, m_run.progress, kCopyText, 1);
    for (size_t n = 0; n < entries.size(); ++n) {
        Entry& e = entries[n];
        std::u16string path;
        if (!m_run.names->MakeFileName(3, converting ? m_baseName.c_str() : nullptr, converting ? u"MX" : u"WRK", &path))
            return EngineFail(AUDERR_FILE_106), FALSE;
        e.out.reset(new (std::nothrow) CAudFxOutputFile);
        if (!e.out) return EngineFail(E_OUTOFMEMORY), FALSE;
        if (FAILED(e.out->Create(m_run.fileSys, path.c_str(), e.key, e.total))) return FALSE;
        if (m_collected.empty()) {
            if (FAILED(e.out->Write(first.data(), 1))) return FALSE;
        }
        const LONG outFrame = e.key.nBlockAlign;
        for (FileUse& u : files) {
            // The files of one entry follow each other in the output, in path order.
            if (u.entry != int(n)) continue;
            if (FAILED(u.ref->Reopen())) return FALSE;
            IFile* file = u.ref->GetFile();
            const LONG inFrame = u.format.nBlockAlign, channels = u.format.nChannels;
            // Wide frames take fewer per chunk: every buffer holds a whole chunk.
            const LONG chunk = ChunkFrames(std::max<LONG>({inFrame, outFrame, 4 * channels}));
            try {
                floats.resize(size_t(chunk) * size_t(channels));
                ints.resize(size_t(chunk) * size_t(channels));
            } catch (const std::bad_alloc&) {
                return EngineFail(E_OUTOFMEMORY), FALSE;
            }
            const int inBits = u.format.wBitsPerSample, outBits = e.key.wBitsPerSample;
            const bool inFloat = u.format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
            u.offsets.clear();
            for (const auto& r : u.ranges) {
                // The frames written so far are where this range begins in the new file. If
                // (100,350) went first, (500,600) lands at 250.
                u.offsets.push_back(e.out->GetFrames());
                for (LONG at = r.first; at < r.second;) {
                    const LONG frames = std::min(chunk, r.second - at);
                    // A short read fails the whole run, so no gap gets into the new file.
                    if (file->Read(at, AUDFILE_SEEK_BEGIN, first.data(), frames) != frames) return EngineFail(AUDERR_FILE_105), FALSE;
                    const int samples = int(frames * channels);
                    // Without conversion the block goes out just as it was read.
                    const BYTE* out = first.data();
                    if (converting) {
                        out = second.data();
                        if (inBits == 16 && outBits == 24) {
                            for (int i = 0; i < samples; ++i) {
                                // The 16-bit value becomes the upper two bytes and the lowest is
                                // 0: 34 12 turns into 00 34 12.
                                second[size_t(3 * i)] = 0;
                                std::memcpy(&second[size_t(3 * i + 1)], &first[size_t(2 * i)], 2);
                            }
                        } else if (inBits == 16 && outBits == 32) {
                            // Scales full range to +-1: -32768 becomes -1.0.
                            ConvertInt16ToFloat(reinterpret_cast<float*>(second.data()), first.data(), samples, 1.0 / 32768);
                        } else if ((inBits == 24 || (inBits == 32 && !inFloat)) && (outBits == 16 || outBits == 24)) {
                            // As 32-bit integers (a 32-bit integer file is converted as integers),
                            // dithered for the bits dropped, then the upper bits kept.
                            for (int i = 0; i < samples; ++i) {
                                int32_t v = 0;
                                if (inBits == 24) {
                                    const BYTE* p = &first[size_t(3 * i)];
                                    // The three bytes go to the top of the integer, which puts the
                                    // sign in bit 31: 56 34 12 becomes 0x12345600.
                                    v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
                                } else {
                                    std::memcpy(&v, &first[size_t(4 * i)], 4);
                                }
                                ints[size_t(i)] = v;
                            }
                            // The bits about to be dropped are 32 - 16 = 16 or 32 - 24 = 8.
                            DitherIntBuffer(&ditherer, ints.data(), samples, 32 - outBits, int(channels), u.format.nSamplesPerSec);
                            for (int i = 0; i < samples; ++i) {
                                const uint32_t v = uint32_t(ints[size_t(i)]);
                                if (outBits == 16) {
                                    // 0x12345600 gives 0x1234.
                                    const uint16_t w = uint16_t(v >> 16);
                                    std::memcpy(&second[size_t(2 * i)], &w, 2);
                                } else {
                                    second[size_t(3 * i)] = BYTE(v >> 8);
                                    second[size_t(3 * i + 1)] = BYTE(v >> 16);
                                    second[size_t(3 * i + 2)] = BYTE(v >> 24);
                                }
                            }
                        } else if (inBits == 24 && outBits == 32) {
                            ConvertInt24ToFloat(reinterpret_cast<float*>(second.data()), first.data(), samples, 1.0 / 8388608);
                        } else if (inBits == 32 && !inFloat && outBits == 32) {
                            ConvertInt32ToFloat(reinterpret_cast<float*>(second.data()), first.data(), samples, 1.0 / 2147483648.0);
                        } else if (inBits == 32 && inFloat && (outBits == 16 || outBits == 24)) {
                            // Works on a copy, as the dither changes the samples in place. Only
                            // the 16-bit target is dithered; floats going to 24 bits are converted
                            // directly.
                            std::memcpy(floats.data(), first.data(), size_t(samples) * 4);
                            if (outBits == 16) {
                                DitherFloatBuffer(&ditherer, floats.data(), samples, 8, int(channels), u.format.nSamplesPerSec);
                                ConvertFloatToInt16(second.data(), floats.data(), samples, 32768.0, int(channels), int(2 * channels));
                            } else {
                                ConvertFloatToInt24(second.data(), floats.data(), samples, 8388608.0, int(channels), int(3 * channels));
                            }
                        } else {
                            // Other depths, such as 8-bit input, cannot be converted and end the
                            // run; a plain copy in mode 3 does take them.
                            return EngineFail(E_UNEXPECTED), FALSE;
                        }
                    }
                    if (FAILED(e.out->Write(out, frames))) return FALSE;
                    at += frames;
                    done += frames;
                    if (!EngineMessageAsk(message, LONG(done * range / std::max<LONGLONG>(grand, 1)), range)) {
                        m_cancelled = TRUE;
                        EngineMessageShow(message);
                        // keep is still false here, so Undo deletes the files written so far.
                        return EngineFail(E_ABORT), FALSE;
                    }
                }
            }
        }
        if (FAILED(e.out->Finish())) return FALSE;
        e.ref = CFileRef::Open(*m_run.files, m_run.document, e.out->GetPath().c_str(), FALSE);
        if (!e.ref) return EngineFail(AUDERR_FILE_106), FALSE;
    }
    EngineMessageShow(message);

    // Every clip rebuilt on a copy from the prepared places, then all taken in at once.
    for (CAudClip* clip : m_collected) {
        std::unique_ptr<CAudClip> copy(clip->CloneClip());
        if (!copy || !copy->GetImp()) return EngineFail(E_OUTOFMEMORY), FALSE;
        CAudEventImp* table = copy->GetImp();
        for (int i = 0; i < table->GetCount(); ++i) {
            CAudSegment* s = table->At(i);
            // A file dropped for being at the target already is not found, and its segment stays
            // as it is.
            auto it = std::find_if(files.begin(), files.end(), [&](const FileUse& u) { return u.ref == s->fileRef; });
            if (it == files.end() || s->fileStart < 0 || s->length <= 0 || it->entry < 0) continue;
            // Finds the last range that starts at or before the segment; merging made sure that it
            // covers the whole segment. With (100,350) at 0 and (500,600) at 250, a fileStart of
            // 520 picks the second and becomes 250 + 20 = 270.
            size_t k = 0;
            while (k + 1 < it->ranges.size() && it->ranges[k + 1].first <= s->fileStart) ++k;
            Entry& e = entries[size_t(it->entry)];
            s->fileStart = it->offsets[k] + (s->fileStart - it->ranges[k].first);
            s->SetFileRef(e.ref);
            s->presetIndex = it->entry;
        }
        // The copy's loop data is prepared before the swap, so a failure still leaves the original
        // clips alone.
        if (clip->GetLoopEnabled() && clip->IsLoopDataResident() && !copy->PrepareLoopData(FALSE, nullptr))
            return EngineFail(E_OUTOFMEMORY), FALSE;
        try {
            rebuilt.push_back(std::move(copy));
        } catch (const std::bad_alloc&) {
            return EngineFail(E_OUTOFMEMORY), FALSE;
        }
    }
    // Nothing here returns early, so the clips change together; rebuilt has one copy per collected
    // clip, in the same order.
    for (size_t i = 0; i < m_collected.size(); ++i) m_collected[i]->SwapSegments(*rebuilt[i]);
    // From here on Undo leaves the new files in place.
    keep = true;
    // The project now records and renders at the width its audio was converted to.
    if (converting && m_audioDocument) m_audioDocument->SetBitDepthRange(m_targetBits, m_targetBits);
    return TRUE;
}
