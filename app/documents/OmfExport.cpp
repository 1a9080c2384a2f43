/*
 * Turns a project's audio tracks into the structure the OMF writer takes, then has it written.
 * CollectOmfExport walks the tracks and their clips, trims each clip to the audio it covers, and
 * adds one medium and one placed clip for it, joined by the medium's index. The sound is not read
 * at that point: each medium carries a read callback that shares ownership of a clone of the
 * clip's event and fetches frames when it is called.
 */
#include "app/documents/OmfExport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudEventImp.h"
#include "audio/files/refs/FileRef.h"
#include "foundation/TimeConvert.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

// A clip's audio, kept whole while the file is written.
struct OmfHeldAudio {
    // Owns the clone; clip points at the same object, so it is valid just as long as event holds
    // it.
    std::unique_ptr<CAudEvent> event;
    const CAudClip* clip = nullptr;
    LONG first = 0;  // the frame of the audio the clip starts playing at
    LONG bits = 16;
    bool isFloat = false;
    LONG channels = 1;
};

// Float audio goes out as 24-bit PCM, rounded and limited.
void OmfFloatTo24(const float* in, size_t n, BYTE* out) {
    for (size_t i = 0; i < n; ++i) {
        // Limited before scaling, so 2.0 comes out as 1.0 does. The bytes go low first: 0.5 gives
        // 4194303.5, rounds to 4194304 (0x400000) and is written as 00 00 40.
        const double v = std::clamp(double(in[i]), -1.0, 1.0) * 8388607.0;
        const LONG s = LONG(std::lround(v));
        out[3 * i] = BYTE(s), out[3 * i + 1] = BYTE(s >> 8), out[3 * i + 2] = BYTE(s >> 16);
    }
}

bool DescribeOmfMedia(const std::shared_ptr<OmfHeldAudio>& held, LONG length, const CString& name, LONG rate,
              OmfWriteMedia* media) {
    const CAudClip* clip = held->clip;
    // The engine opens a project's files when it plays; an export may come before that.
    for (LONG i = 0; i < clip->GetSegmentCount(); ++i)
        if (CAudSegment* segment = clip->GetSegment(int(i)); segment && segment->fileRef) segment->fileRef->Reopen();
    WAVEFORMATEX f{};
    if (clip->GetImp() && !clip->GetImp()->CopyWaveFormat(&f, sizeof f)) return false;
    held->channels = std::max<LONG>(1, clip->GetChannelCount());
    held->isFloat = clip->IsFloat() != FALSE;
    // Float audio is converted on reading, so it is declared as 24 bits whatever its own width; a
    // format that reports no bits counts as 16.
    held->bits = held->isFloat ? 24 : (f.wBitsPerSample ? f.wBitsPerSample : 16);
    media->name = name;
    media->rate = rate;
    media->bits = held->bits;
    media->channels = held->channels;
    media->frames = length;
    // Capturing held by value keeps the clone alive as long as a copy of the callback exists. Here
    // first counts from the start of the medium: with held->first at 1000, a request for frame 50
    // reads the clip's frame 1050.
    media->read = [held](LONG first, LONG count, BYTE* out) {
        const size_t samples = size_t(count) * size_t(held->channels);
        const LONG from = held->first + first;
        if (held->isFloat) {
            std::vector<float> buffer(samples, 0.0f);
            if (!held->clip->ReadFramesFloat(from, from + count, buffer.data())) return false;
            OmfFloatTo24(buffer.data(), samples, out);
            return true;
        }
        // The buffer starts as silence, which is 0x80 for unsigned 8-bit samples and 0 for wider
        // ones. Bits round up to whole bytes, so a 20-bit sample takes 3.
        std::memset(out, held->bits == 8 ? 0x80 : 0, samples * size_t((held->bits + 7) / 8));
        return held->clip->ReadFrames(from, from + count, out) != FALSE;
    };
    return true;
}

}  // namespace

BOOL CollectOmfExport(CSeq* project, BOOL ignoreArchived, OmfWriteProject* out) {
    if (!project || !out || !project->GetTimeServer()) return FALSE;
    *out = OmfWriteProject();
    out->title = project->m_title;
    out->rate = project->GetTimeServer()->GetSampleRate();
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track || !track->IsAudioTrack()) continue;
        if (ignoreArchived && track->GetStrip().IsArchived()) continue;
        OmfWriteTrack written;
        written.name = track->GetName(TRUE);
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* stream = track->GetClipAt(c);
            if (!stream || stream->GetAudioEventCount() < 1) continue;
            ITimeConvert* conv = stream->GetAbsoluteStart().PeekConverter();
            CEvent event;
            stream->GetAbsoluteEvent(&event, 0);
            CAudEvent* audio = event.GetAudEvent();
            const CAudClip* clip = dynamic_cast<const CAudClip*>(audio);
            if (!clip || !conv) continue;
            const LONGLONG eventStart = event.GetTime(conv).GetSamples();
            const LONGLONG eventEnd = eventStart + audio->GetLength();
            // The part played is where the clip and its event overlap: a clip over 1000 to 5000 on
            // an event of 3000 frames at 400 gives start 1000, end 3400 and held->first 600.
            const LONGLONG start = std::max<LONGLONG>(stream->GetAbsStart().GetSamples(), eventStart);
            const LONGLONG end = std::min<LONGLONG>(stream->GetAbsEnd().GetSamples(), eventEnd);
            if (end <= start || start < 0) continue;
            auto held = std::make_shared<OmfHeldAudio>();
            // A clone is needed because the local event ends with this pass of the loop, while the
            // medium is read later.
            held->event.reset(audio->Clone());
            held->clip = dynamic_cast<const CAudClip*>(held->event.get());
            if (!held->clip) return FALSE;
            held->first = LONG(start - eventStart);
            CString name = stream->GetName() ? CString(stream->GetName()) : CString();
            if (name.IsEmpty()) name = written.name;
            OmfWriteMedia media;
            // A clip that cannot be described ends the whole collection instead of being left out;
            // out then holds what was gathered so far.
            if (!DescribeOmfMedia(held, LONG(end - start), name, out->rate, &media)) return FALSE;
            out->media.push_back(std::move(media));
            OmfWriteClip placed;
            // The index of the medium just added, so the push has to come first.
            placed.media = out->media.size() - 1;
            placed.position = start;
            placed.length = end - start;
            written.clips.push_back(placed);
        }
        // A track whose clips were all skipped is still written, empty.
        out->tracks.push_back(std::move(written));
    }
    return TRUE;
}

LONG ExportProjectToOmf(CSeq* project, LPCWSTR path, const OmfExportChoices& choices, CString* failedPath) {
    OmfWriteProject written;
    if (!CollectOmfExport(project, choices.ignoreArchived, &written)) {
        // The writer has not run yet, so the target path stands in as the file that failed.
        if (failedPath) *failedPath = path ? path : u"";
        return kOmfWriteBadMedia;
    }
    OmfWriteOptions options;
    options.packagedAudio = choices.packagedAudio;
    return WriteOmfFile(path, written, options, failedPath);
}
