// Builds a small project from the input (tracks, clips, media of any format and name), writes it
// with the OMF writer (packaged or beside) and reads it back through the program's OMF toolkit:
// the write succeeds, the read gives every clip inside its media with no overlap on a track, the
// clips exactly as given where a track's clips do not overlap, and every media byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzTemp.h"
#include "platform/win/Text.h"
#include "projectfiles/omf/OmfFixtureToolkit.h"
#include "projectfiles/omf/OmfImport.h"
#include "projectfiles/omf/OmfWriter.h"

namespace {

// A cursor over the fuzzer's bytes, which it does not own; p and n move together. Once the bytes
// run out Take gives 0, so even empty input builds a complete project.
struct Input {
    const uint8_t* p;
    size_t n;
    // Reads up to three bytes, high byte first, and reduces them modulo the bound; a bound of 0
    // leaves the value whole. Bytes 01 02 03 make 66051, so Take(4000) gives 2051.
    uint32_t Take(uint32_t bound) {
        uint32_t v = 0;
        for (int i = 0; i < 3 && n; ++i, ++p, --n) v = v << 8 | *p;
        return bound ? v % bound : v;
    }
    // Up to 11 arbitrary UTF-16 units, lone surrogates included. The text passes through c_str(),
    // so a zero unit cuts the name short.
    CString Name() {
        std::u16string s;
        for (uint32_t len = Take(12); len && n; --len) s += char16_t(Take(0) & 0xFFFF);
        return s.c_str();
    }
};

// The byte at frame f, offset b. f * 13 repeats every 256 frames in a byte; the shifted term
// breaks that, so frame 256 differs from frame 0 by 2 and misplaced blocks show up.
BYTE Pattern(uint32_t seed, LONG f, LONG b) { return BYTE(seed + f * 13 + b * 5 + (f >> 7)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    static const LONG kBits[] = {8, 16, 24, 32};
    OmfWriteProject project;
    project.title = in.Name();
    project.rate = 44100;
    const uint32_t mediaCount = 1 + in.Take(4);
    for (uint32_t m = 0; m < mediaCount; ++m) {
        OmfWriteMedia media;
        media.name = in.Name();
        media.rate = 44100;
        media.bits = kBits[in.Take(4)];
        media.channels = LONG(1 + in.Take(3));
        media.frames = LONG(in.Take(3000));
        const LONG frameBytes = media.channels * ((media.bits + 7) / 8);
        const uint32_t seed = m * 71;
        // Captures by value, since the writer and the final comparison call it after this
        // iteration's locals are gone.
        media.read = [seed, frameBytes](LONG first, LONG count, BYTE* out) {
            for (LONG f = 0; f < count; ++f)
                for (LONG b = 0; b < frameBytes; ++b) *out++ = Pattern(seed, first + f, b);
            return true;
        };
        project.media.push_back(std::move(media));
    }
    const uint32_t trackCount = in.Take(4);
    for (uint32_t t = 0; t < trackCount; ++t) {
        OmfWriteTrack track;
        track.name = in.Name();
        for (uint32_t c = in.Take(6); c; --c) {
            OmfWriteClip clip;
            clip.media = in.Take(mediaCount + 1);  // now and then one that is not there
            // The shift lets positions, starts and lengths fall below zero. Lengths reach 3899
            // while media have at most 2999 frames, so clips may also overrun their media.
            clip.position = LONGLONG(in.Take(20000)) - 100;
            clip.mediaStart = LONGLONG(in.Take(4000)) - 100;
            clip.length = LONGLONG(in.Take(4000)) - 100;
            track.clips.push_back(clip);
        }
        project.tracks.push_back(std::move(track));
    }
    OmfWriteOptions options;
    options.packagedAudio = in.Take(2) == 0;
    const std::string path = fuzztemp::Folder() + "/Round Trip.omf";
    const std::u16string wide = Utf8ToUtf16(path);
    if (WriteOmfFile(wide.c_str(), project, options) != kOmfWriteOk) __builtin_trap();

    COmfFixtureToolkit kit;
    kit.BeginSession();
    std::unique_ptr<IOmfFile> file;
    if (kit.OpenFile(wide.c_str(), nullptr, &file) != kOmfOk) __builtin_trap();
    OmfArrangement a;
    // Reading at the project's own rate lets positions and lengths be compared without conversion.
    if (COMF::ReadArrangement(*file, 44100, &a) != kOmfOk || !a.missing.empty()) __builtin_trap();
    if (a.tracks != LONG(trackCount)) __builtin_trap();
    std::vector<LONGLONG> trackEnd(trackCount, 0);
    std::vector<size_t> perTrack(trackCount, 0);
    for (const OmfPlacement& p : a.placements) {
        if (p.track < 0 || p.track >= LONG(trackCount) || p.media >= a.media.size()) __builtin_trap();
        const OmfMediaInfo& info = a.media[p.media].media->GetInfo();
        if (p.length <= 0 || p.mediaStart < 0 || p.mediaStart + p.length > info.samples) __builtin_trap();
        // Placements of one track must arrive in time order. After one at 100 with length 50, the
        // next may start at 150 but not at 149.
        if (p.position < trackEnd[size_t(p.track)]) __builtin_trap();
        trackEnd[size_t(p.track)] = p.position + p.length;
        ++perTrack[size_t(p.track)];
    }
    // Tracks whose clips, as given, fit without overlap come back exactly.
    for (uint32_t t = 0; t < trackCount; ++t) {
        struct C { LONGLONG position, mediaStart, length; };
        std::vector<C> given;
        bool plain = true;
        for (const OmfWriteClip& c : project.tracks[t].clips) {
            // A clip naming absent media is expected to be dropped, so it neither counts nor
            // disqualifies the track.
            if (c.media >= project.media.size()) continue;
            const LONGLONG frames = project.media[c.media].frames;
            // A clip reaching outside its media cannot come back as given, so its track gets only
            // the general checks above.
            if (c.position < 0 || c.mediaStart < 0 || c.length <= 0 || c.mediaStart + c.length > frames) {
                plain = false;
                break;
            }
            given.push_back({c.position, c.mediaStart, c.length});
        }
        if (!plain) continue;
        // Clips were given in any order, while placements are compared in time order.
        std::stable_sort(given.begin(), given.end(), [](const C& x, const C& y) { return x.position < y.position; });
        for (size_t i = 1; i < given.size(); ++i)
            if (given[i].position < given[i - 1].position + given[i - 1].length) plain = false;
        if (!plain) continue;
        // Equal counts also keep given[k++] below within bounds.
        if (perTrack[t] != given.size()) __builtin_trap();
        size_t k = 0;
        for (const OmfPlacement& p : a.placements) {
            if (p.track != LONG(t)) continue;
            const C& g = given[k++];
            if (p.position != g.position || p.mediaStart != g.mediaStart || p.length != g.length) __builtin_trap();
        }
    }
    for (OmfMediaUse& m : a.media) {
        const OmfMediaInfo& info = m.media->GetInfo();
        const size_t frameBytes = size_t(info.channels) * size_t((info.bits + 7) / 8);
        // The extra byte keeps the buffers non-empty for media without frames; it stays zero in
        // both, so it never affects the comparison.
        std::vector<BYTE> got(frameBytes * size_t(info.samples) + 1), want(got.size());
        if (info.samples && m.media->ReadFrames(0, info.samples, got.data()) != kOmfOk) __builtin_trap();
        // The media are told apart by their sizes and patterns: one of the project's must match.
        bool found = false;
        for (const OmfWriteMedia& w : project.media) {
            if (w.frames != info.samples || w.bits != info.bits || w.channels != info.channels) continue;
            std::fill(want.begin(), want.end(), 0);
            w.read(0, w.frames, want.data());
            if (got == want) found = true;
        }
        if (!found) __builtin_trap();
    }
    // Releases the file while the session that opened it is still running.
    file.reset();
    kit.EndSession();
    return 0;
}
