// Renders a small text project through the audio source, its track streams and the disk reader
// into a 32-bit float stereo WAV, from a plain thread (offline: the read-ahead runs before each
// buffer). Lines of the project file:
//   buffer <frames>   workers <n>   diskbuf <KB>   mix 32|64   length <frames>
//   loop <start> <end>
//   track <gain> [<phase 1|0>]                    a stereo track; the clips below go on it
//   clip <file.wav> <start> <offset> <length> [fadein <n>] [fadeout <n>] [volume <v>] [pan <p>]
// Usage: track_probe <project.txt> <out.wav>; prints "lost <n> underruns <n>".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/TrackProbeWorkers.h"

namespace {

// PlaceClip gets a bare pointer to one of these, and it lives inside the parsed track list. The
// list is complete before the first pointer is taken; a push_back after that could move the object
// and leave the track with a dangling pointer.
struct ClipSettings final : IClipPlaySettings {
    Fades fades;
    double volume = 1.0, pan = 0.5;
    void GetFades(Fades* f) override { *f = fades; }
    BOOL IsMuted() override { return FALSE; }
    void GetVolumePan(double* v, double* p) override {
        *v = volume;
        *p = pan;
    }
    const ClipPlayEnvelopes* GetEnvelopes() override { return nullptr; }
    IClipEffectsPass* GetEffectsPass() override { return nullptr; }
};

// Sums the streams' buffers in stream order once all are delivered.
struct Mixdown final : IStreamOutput {
    // Tells DeliverBuffer how to read the untyped samples: 64 means double, any other figure
    // float. It must equal the mixBits given to the audio source, or the samples are read at the
    // wrong width.
    LONG mixBits = 32;
    // Each stream writes only its own element, so the outer vector gets its full size before
    // playback starts and is not resized afterwards.
    std::vector<std::vector<double>> buffers;  // per stream, stereo
    HRESULT DeliverBuffer(LONG id, const void* data, LONG frames, LONG channels, LONG, BOOL) override {
        // Stream ids count from 1 here, so id 1 fills buffers[0].
        auto& b = buffers[size_t(id - 1)];
        // Room is made for two samples a frame while the loop writes frames * channels of them, so
        // channels may be 2 at most; main creates each stream with 2.
        b.assign(size_t(frames) * 2, 0.0);
        for (LONG i = 0; i < frames * channels; ++i)
            b[size_t(i)] = mixBits == 64 ? static_cast<const double*>(data)[i] : static_cast<const float*>(data)[i];
        return S_OK;
    }
};

}  // namespace

// Reads the whole project before it builds anything. Returns 2 for bad arguments or a bad project,
// 1 when a clip cannot be opened, a buffer fails or the output cannot be written. Lost blocks and
// underruns are only printed; they do not change the exit code.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: track_probe <project.txt> <out.wav>\n");
        return 2;
    }
    // Figures for lines the project leaves out. A loopStart below 0 means no loop, which is also
    // what SizePool is told further down.
    LONG buffer = 441, workers = 1, diskbuf = 128, mix = 32, length = 44100, loopStart = -1, loopEnd = -1;
    struct ClipLine {
        std::string file;
        LONG start = 0, offset = 0, length = 0;
        ClipSettings settings;
    };
    struct TrackLine {
        float gain = 1.0f;
        LONG phase = 1;
        std::vector<ClipLine> clips;
    };
    std::vector<TrackLine> tracks;
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string key;
        // Blank lines and lines whose first word starts with # are skipped.
        if (!(w >> key) || key[0] == '#') continue;
        if (key == "buffer") w >> buffer;
        else if (key == "workers") w >> workers;
        else if (key == "diskbuf") w >> diskbuf;
        else if (key == "mix") w >> mix;
        else if (key == "length") w >> length;
        else if (key == "loop") w >> loopStart >> loopEnd;
        else if (key == "track") {
            tracks.emplace_back();
            w >> tracks.back().gain;
            // The phase is optional. A failed read may leave 0 behind, so 1 is put back.
            if (!(w >> tracks.back().phase)) tracks.back().phase = 1;
        } else if (key == "clip" && !tracks.empty()) {
            // A clip line ahead of the first track line does not get here; it ends as a bad line.
            ClipLine c;
            w >> c.file >> c.start >> c.offset >> c.length;
            for (std::string k; w >> k;) {
                if (k == "fadein") {
                    w >> c.settings.fades.fadeInLength;
                    // Fade points are positions on the track, not in the clip, so they need the
                    // start and length read above. A clip at 1000 of length 5000 with fadein 200
                    // and fadeout 500 has its fade-in end at 1200 and its fade-out start at 5500.
                    c.settings.fades.fadeInEnd = c.start + c.settings.fades.fadeInLength;
                } else if (k == "fadeout") {
                    w >> c.settings.fades.fadeOutLength;
                    c.settings.fades.fadeOutStart = c.start + c.length - c.settings.fades.fadeOutLength;
                } else if (k == "volume") w >> c.settings.volume;
                else if (k == "pan") w >> c.settings.pan;
            }
            tracks.back().clips.push_back(c);
        } else {
            std::fprintf(stderr, "bad line: %s\n", line.c_str());
            return 2;
        }
    }

    // The process id keeps probes that run at the same time out of each other's folder.
    const auto cache = std::filesystem::temp_directory_path() / ("track_probe." + std::to_string(::getpid()));
    int rc = 0;
    {
        // The files, reader and source are locals of this block, so they are destroyed before the
        // folder is removed below. The tracks are declared ahead of the source and so outlive it.
        tracktest::ClipFiles files(cache.string());
        std::vector<std::unique_ptr<aud::CAudTrack>> records;
        for (auto& t : tracks) {
            records.push_back(std::make_unique<aud::CAudTrack>());
            records.back()->SetGain(t.gain);
            records.back()->SetPhase(t.phase);
            for (auto& c : t.clips) {
                CAudClip* clip = files.Clip(c.file, c.offset, c.length);
                if (!clip) {
                    std::fprintf(stderr, "cannot open %s\n", c.file.c_str());
                    return 1;
                }
                records.back()->PlaceClip(c.start, clip, nullptr, &c.settings, FALSE);
            }
        }
        CClipFrameReader frames;
        CDiskReader reader(frames);
        reader.Configure(diskbuf, 4 * buffer);
        Mixdown mixdown;
        mixdown.mixBits = mix;
        // One buffer per track, made before the streams that deliver into them.
        mixdown.buffers.resize(tracks.size());
        tracktest::Workers pool{int(workers)};
        CAudioSource::Services services;
        services.reader = &reader;
        services.output = &mixdown;
        // With one worker the source gets no pool at all.
        services.workers = workers > 1 ? &pool : nullptr;
        services.mixBits = mix;
        CAudioSource source(services);
        {
            // The guard is held only while streams are added; its block ends before playback
            // starts.
            CAudioSource::EditGuard guard(source);
            for (auto& r : records) {
                LONG id = 0;
                // The id is not kept. Mixdown counts on one stream per track, numbered in this
                // order from 1.
                source.CreateStream(r.get(), 2, &id);
            }
        }
        std::vector<CAudClipList*> lists;
        for (auto& r : records) lists.push_back(&r->Clips());
        // Sizing works from the clip lists, so it comes after all clips have been placed.
        reader.SizePool(lists, loopStart >= 0, 2);
        source.SetBufferSize(buffer);
        source.SetOffline(TRUE);
        source.SetLoop(loopStart, loopEnd);
        source.SetPlaying(TRUE);
        std::vector<float> out;
        out.reserve(size_t(length) * 2);
        for (LONG done = 0; done < length;) {
            // The last buffer may be short: a length of 1000 with a buffer of 441 runs as 441, 441
            // and 118 frames.
            const LONG n = std::min(buffer, length - done);
            // A failure ends the loop but not the run: what was rendered so far is still written,
            // and the exit code is 1.
            if (FAILED(source.Process(n))) {
                rc = 1;
                break;
            }
            for (LONG i = 0; i < n * 2; ++i) {
                double sum = 0.0;
                // A stream that has delivered nothing has an empty buffer and counts as silence.
                // Adding in track order after Process returns keeps the rounding of the sum
                // independent of the order in which workers deliver.
                for (auto& b : mixdown.buffers) sum += b.empty() ? 0.0 : b[size_t(i)];
                out.push_back(float(sum));
            }
            done += n;
        }
        if (!tracktest::WriteStereoWav(argv[2], out)) rc = 1;
        std::printf("lost %d underruns %d\n", int(reader.GetLostBlockCount()), int(reader.GetUnderrunCount()));
        {
            // The clips come off the tracks under the guard, while the source, the clips and their
            // settings all still exist.
            CAudioSource::EditGuard guard(source);
            for (auto& r : records) r->RemoveAllClips();
        }
    }
    std::filesystem::remove_all(cache);
    return rc;
}
