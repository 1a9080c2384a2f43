// The runner over a range of a track: the clip walk, the pieces of every clip through the effect,
// and the rebuilt clips taken in once everything has been written.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudFx.h"
#include "audio/dxframework/offline/AudFxOutput.h"
#include "audio/dxframework/offline/SegmentSteps.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/FileRef.h"
#include "audio/streams/tracks/EngineTrack.h"

namespace {


// One clip to process. from and to are offsets from the clip's start, to being exclusive; records
// holds what the main sweep made of the range, in the order it was swept.
struct ClipWork {
    CAudClip* clip = nullptr;
    LONG at = 0;  // the clip's start on the track
    LONG from = 0, to = 0;
    std::vector<AudFxPieceRecord> records;
};

// One output per written format, shared by the clips that come out in it. The file is made on
// first demand, and ref is a count this run owns and gives back in RunOutputs.
struct FormatOutput {
    WAVEFORMATEX format{};
    LONG length = 0;  // the frames the run will write in it
    std::unique_ptr<CAudFxOutputFile> file;
    CFileRef* ref = nullptr;
};

bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign;
}

// Everything the run made, undone unless it is kept.
struct RunOutputs {
    std::vector<FormatOutput> formats;
    std::vector<std::unique_ptr<CAudClip>> rebuilt;
    bool keep = false;
    ~RunOutputs() {
        // The rebuilt copies hold counts on the new references: they go first.
        rebuilt.clear();
        for (FormatOutput& f : formats) {
            if (f.ref) f.ref->Release();
            if (f.file) f.file->Settle(keep);
        }
    }
    // The pointer lasts only until formats grows. The vector is filled while counting and keeps
    // its size from then on, so later lookups stay good.
    FormatOutput* Find(const WAVEFORMATEX& format) {
        for (FormatOutput& f : formats)
            if (SameFormat(f.format, format)) return &f;
        return nullptr;
    }
};

}  // namespace

// Chooses the folder first, the document's own before the general one, then tries a name built
// from nameText and falls back to a temporary name when there is no text or no name came of it.
BOOL CAudFxDocumentNames::MakeFileName(LONG kind, LPCWSTR nameText, LPCWSTR prefix, std::u16string* path) {
    if (!path) return EngineFail(E_POINTER), FALSE;
    const WCHAR* own = m_document.GetDataFolder();
    const std::u16string folder = own && own[0] ? std::u16string(own) : m_audioDataFolder;
    if (folder.empty()) return EngineFail(E_ACCESSDENIED), FALSE;
    if (nameText && *nameText) {
        AudioFileNameRequest request;
        request.kind = kind;
        request.trackName = nameText;
        request.folder = folder.c_str();
        *path = MakeAudioFileName(m_document, request, &m_counter);
        if (!path->empty()) return TRUE;
    }
    const HRESULT hr = MakeTempFileName(m_document, path, prefix, nullptr, folder.c_str(), SystemTempNameClock());
    return SUCCEEDED(hr) ? TRUE : (EngineFail(hr), FALSE);
}

BOOL CAudFx::Apply(const AudFxRun& run, aud::CAudTrack& track, LPCWSTR nameText, LONG start, LONG end) {
    return ApplyTrack(run, track, nameText, start, end, nullptr, 0);
}

// Works in stages: pick the clips, count frames and formats, sweep the engine over each clip, then
// rebuild the clips on copies. The track's clips change only in the last loop, so a failure or a
// cancel before it leaves them as they were. With measuring given, each clip is first swept with
// the flag TRUE, over at most measureSeconds (the whole range for 0 or less), then swept again in
// full.
BOOL CAudFx::ApplyTrack(const AudFxRun& run, aud::CAudTrack& track, LPCWSTR nameText, LONG start, LONG end,
                        BOOL* measuring, LONGLONG measureSeconds) {
    m_cancelled = FALSE;
    if (!m_engine) return EngineFail(E_FAIL), FALSE;
    CAudFxImp& engine = *m_engine;
    const CAudClipList& list = track.Clips();
    if (end == -1) end = list.GetEnd();
    if (start < 0 || start > end) return EngineFail(E_INVALIDARG), FALSE;
    if (start == end) return TRUE;
    const BOOL analysis = engine.IsAnalysisOnly();
    // An analysis engine writes no files, so it can run without the file services.
    if (!analysis && (!run.fileSys || !run.files || !run.names)) return EngineFail(E_INVALIDARG), FALSE;

    // The clips that meet the range, each once, looping ones after the others.
    std::vector<ClipWork> work;
    RunOutputs outputs;
    LONGLONG total = 0;
    try {
        // Pass 0 takes the clips that do not loop, pass 1 the looping ones.
        for (int kind = 0; kind < 2; ++kind) {
            for (LONG i = 0; i < list.GetCount(); ++i) {
                const CAudClipEntry& e = list.At(i);
                CAudClip* clip = e.event.GetClip();
                if (!clip || (clip->GetLoopEnabled() ? 1 : 0) != kind) continue;
                const LONG at = e.event.GetStart(), length = clip->GetLength();
                if (at >= end || LONGLONG(at) + length <= start) continue;
                // A clip played by several events is taken once, with the place and range of the
                // first event met.
                if (std::any_of(work.begin(), work.end(), [&](const ClipWork& w) { return w.clip == clip; })) continue;
                ClipWork w;
                w.clip = clip;
                w.at = at;
                // For a clip of 500 frames at 1000 and a range of 1200 to 2000, from is 200 and to
                // is min(2000, 1500) - 1000 = 500.
                w.from = std::max(start, at) - at;
                w.to = LONG(std::min<LONGLONG>(end, LONGLONG(at) + length) - at);
                work.push_back(std::move(w));
            }
        }
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    if (work.empty()) return TRUE;

    // Counting: the formats, the frames of each output and the progress total.
    for (ClipWork& w : work) {
        CAudFxJob probe;
        LONG from = w.from, to = w.to;
        if (!PrepareJob(*w.clip, &from, &to, &probe)) return FALSE;
        const LONG frames = to - from;
        // Measured frames count a second time in the progress total, since they are swept twice:
        // 10 seconds at 48000 Hz add 480000 frames, or the clip's range if that is shorter.
        const LONG measured = measuring ? LONG(measureSeconds > 0 ? std::min<LONGLONG>(frames, measureSeconds * probe.format.nSamplesPerSec) : frames) : 0;
        total += frames + measured;
        if (analysis) continue;
        // Clips of several formats may share one output (an engine at the import depth).
        const WAVEFORMATEX& written = probe.Written();
        FormatOutput* out = outputs.Find(written);
        if (!out) {
            try {
                outputs.formats.emplace_back();
            } catch (const std::bad_alloc&) {
                return EngineFail(E_OUTOFMEMORY), FALSE;
            }
            out = &outputs.formats.back();
            out->format = written;
        }
        out->length += engine.GetOutputLength(frames);
    }

    EngineMessage message;
    EngineMessageInitFromResource(message, run.progress, kAudFxProgressText, 1);
    // The progress scale must fit a LONG, so long runs are scaled down: 3,000,000,000 of
    // 6,000,000,000 frames show as 1073741823 of 2147483647.
    const LONG range = LONG(std::min<LONGLONG>(total, 0x7FFFFFFF));
    LONGLONG done = 0;
    auto report = [&](LONGLONG base) {
        // base is captured by value because it is a parameter of the outer lambda and is gone once
        // that returns; the rest lives as long as the run.
        return [&, base](LONGLONG frames) -> BOOL {
            const LONG at = total > 0 ? LONG((base + frames) * range / total) : 0;
            if (EngineMessageAsk(message, at, range)) return TRUE;
            m_cancelled = TRUE;
            return FALSE;
        };
    };
    // Gives the file for a format, creating it the first time it is asked for, so a format nothing
    // is written in leaves no file behind. Null means the format was not counted or the file could
    // not be made.
    auto outputFor = [&](const WAVEFORMATEX& format) -> CAudFxOutputFile* {
        FormatOutput* out = outputs.Find(format);
        if (!out) return nullptr;
        if (!out->file) {
            std::u16string path;
            if (!run.names->MakeFileName(3, nameText, u"MX", &path)) return nullptr;
            out->file.reset(new (std::nothrow) CAudFxOutputFile);
            if (!out->file || FAILED(out->file->Create(run.fileSys, path.c_str(), out->format, out->length))) {
                out->file.reset();
                return nullptr;
            }
        }
        return out->file.get();
    };

    // One sweep of the engine over [from, to) of a clip, segment by segment.
    auto sweep = [&](ClipWork& w, LONG from, LONG to, bool keepRecords) -> BOOL {
        CAudFxJob job;
        LONG f = from, t = to;
        if (!PrepareJob(*w.clip, &f, &t, &job)) return FALSE;
        job.start = from;
        job.end = to;
        job.total = to - from;
        // Each sweep starts its dither afresh, so a measuring sweep leaves no trace in the one
        // that follows.
        InitDitherState(&job.ditherer, FALSE);
        // Has to be set before BeginClip and the blocks, as analysis engines add it to the
        // positions they list.
        engine.SetClipOrigin(w.at);
        if (!engine.BeginClip(*w.clip, from, to)) return EngineFail(E_FAIL), FALSE;
        CAudEventImp* table = w.clip->GetImp();
        const int count = table ? table->GetCount() : 0;
        const BOOL reversed = engine.IsReversed();
        LONGLONG position = 0;
        const LONGLONG base = done;
        for (int k = 0; k < count; ++k) {
            // A reversed engine gets the segments last to first: of 5 segments, index 4 comes
            // first.
            const CAudSegment* s = table->At(reversed ? count - 1 - k : k);
            // The part of the segment inside the range. With from 100 and a segment of 100 frames
            // at 50, the piece runs from 100 to 150 and its file position moves on by 50.
            const LONG a = std::max(from, s->start), b = std::min(to, s->start + s->length);
            if (a >= b) continue;
            CAudSegment piece(*s);
            // A negative fileStart is no place in a file and stays as it is.
            if (piece.fileStart >= 0) piece.fileStart += a - s->start;
            piece.start = a;
            piece.length = b - a;
            AudFxPieceContext context;
            context.job = &job;
            context.position = &position;
            context.progress = report(base + position);
            context.output = outputFor;
            context.clipOffset = a;
            AudFxPieceRecord record;
            record.length = 0;
            LONG at = 0;
            if (!ProcessSegmentPiece(piece, engine, context, &at, &record)) return FALSE;
            if (keepRecords) {
                try {
                    w.records.push_back(record);
                } catch (const std::bad_alloc&) {
                    return EngineFail(E_OUTOFMEMORY), FALSE;
                }
            }
        }
        // The next sweep's progress goes on from here; a failed sweep leaves done alone.
        done = base + position;
        return TRUE;
    };

    BOOL ok = TRUE;
    for (ClipWork& w : work) {
        if (measuring) {
            *measuring = TRUE;
            CAudFxJob probe;
            LONG from = w.from, to = w.to;
            LONG measureTo = to;
            // If preparing fails here, measureTo stays at the range's end and the sweep's own
            // PrepareJob reports the failure.
            if (measureSeconds > 0 && PrepareJob(*w.clip, &from, &to, &probe))
                measureTo = LONG(std::min<LONGLONG>(to, from + measureSeconds * probe.format.nSamplesPerSec));
            ok = sweep(w, w.from, measureTo, false);
            *measuring = FALSE;
            if (!ok) break;
        }
        if (!(ok = sweep(w, w.from, w.to, !analysis))) break;
    }
    // Comes before the result is looked at, so it also runs after a failed or cancelled sweep.
    EngineMessageShow(message);
    if (!ok) return FALSE;
    if (analysis) return TRUE;

    // Every file finished and referenced, every clip rebuilt on a copy; only then taken in.
    for (FormatOutput& f : outputs.formats) {
        if (!f.file) continue;
        // The reference is opened by the final path, which the file gets only in Finish.
        if (FAILED(f.file->Finish())) return FALSE;
        f.ref = CFileRef::Open(*run.files, run.document, f.file->GetPath().c_str(), FALSE);
        if (!f.ref) return EngineFail(AUDERR_FILE_106), FALSE;
    }
    for (ClipWork& w : work) {
        std::unique_ptr<CAudClip> copy(w.clip->CloneClip());
        // The old range is cut out of the copy first, and the new pieces are then put in from
        // w.from onward.
        if (!copy || !copy->GetImp() || !copy->GetImp()->RemoveRange(w.from, w.to)) return EngineFail(E_OUTOFMEMORY), FALSE;
        LONG at = w.from;
        // Records go in as they were swept, so for a reversed engine the piece from the range's
        // end comes first.
        for (const AudFxPieceRecord& r : w.records) {
            if (r.length <= 0) continue;
            CAudSegment s;
            // A record without an output becomes a segment with no file.
            if (r.output) {
                FormatOutput* f = nullptr;
                for (FormatOutput& o : outputs.formats)
                    if (o.file.get() == r.output) f = &o;
                if (!f || !f->ref) return EngineFail(E_UNEXPECTED), FALSE;
                s.SetFileRef(f->ref);
                s.fileStart = r.fileStart;
            }
            s.length = r.length;
            if (!copy->GetImp()->InsertSegment(s, at)) return EngineFail(E_OUTOFMEMORY), FALSE;
            at += r.length;
        }
        // A looping clip that plays from memory keeps doing so from its new audio.
        if (w.clip->GetLoopEnabled() && w.clip->IsLoopDataResident() && !copy->PrepareLoopData(FALSE, nullptr))
            return EngineFail(E_OUTOFMEMORY), FALSE;
        try {
            outputs.rebuilt.push_back(std::move(copy));
        } catch (const std::bad_alloc&) {
            return EngineFail(E_OUTOFMEMORY), FALSE;
        }
    }
    // Nothing in this loop returns early, so the clips change together. rebuilt[i] belongs to
    // work[i] because both were filled in the same order.
    for (size_t i = 0; i < work.size(); ++i) {
        work[i].clip->SwapSegments(*outputs.rebuilt[i]);
        work[i].clip->SetModifiedTime(nullptr);
    }
    // Set last: until here the destructor deletes the new files, from here on it leaves them in
    // place.
    outputs.keep = true;
    return TRUE;
}
