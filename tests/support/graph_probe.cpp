// Renders a project graph described in a text file to a 24-bit stereo WAV (the graph as
// tests/support/GraphMixdown.h builds it).
//   graph_probe <description> <out.wav>     prints "ok" or the error
// Description, one command a line ('#' starts a comment):
//   block N                        frames per cycle, at most 256 (default 256)
//   workers N                      mix workers besides the rendering thread (default 0)
//   runs N                         renders of the same mix; every one must equal the first (default 1)
//   length N                       only the first N frames (default: the longest track)
//   track <file> <fader> [pan]     a stereo WAV (16, 24 or 32-bit PCM, or float) at that fader
//                                  position (101/127 unity) and pan position (0.5 centre)
//   solo <track>                   the bus of that track (counted from 0) soloed
// The edit script, each edit at the start of the buffer that holds the frame, inside the graph's
// edit guard (edits in frame order):
//   at <frame> solo|unsolo <track> the track's bus soloed or no longer
//   at <frame> disable|enable <track>  the track bus's output connection switched off or on
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/GraphMixdown.h"
#include "tests/support/ProbeText.h"

namespace {

using graphmixdown::Track;

struct Description : graphmixdown::Mixdown {
    int runs = 1;
};

bool Parse(const std::string& path, Description* d, std::string* error) {
    const bool read = probetext::ReadCommands(path, error, [d](const std::string& word, std::istringstream& in) {
        bool ok = true;
        if (word == "block") ok = bool(in >> d->block) && d->block > 0 && d->block <= 256;
        else if (word == "workers") ok = bool(in >> d->workers) && d->workers >= 0 && d->workers <= 31;
        else if (word == "runs") ok = bool(in >> d->runs) && d->runs > 0 && d->runs <= 1000;
        else if (word == "length") ok = bool(in >> d->length) && d->length > 0;
        else if (word == "track") {
            Track t;
            ok = bool(in >> t.file >> t.fader);
            if (!(in >> t.pan)) t.pan = 0.5f;
            d->tracks.push_back(std::move(t));
        } else if (word == "solo") {
            int t = -1;
            ok = bool(in >> t) && t >= 0;
            d->solo.push_back(t);
        } else if (word == "at") {
            graphmixdown::Edit e;
            std::string what;
            ok = bool(in >> e.at >> what >> e.track) && e.track >= 0;
            if (what == "solo") e.kind = graphmixdown::Edit::kSolo;
            else if (what == "unsolo") e.kind = graphmixdown::Edit::kUnsolo;
            else if (what == "disable") e.kind = graphmixdown::Edit::kDisable;
            else if (what == "enable") e.kind = graphmixdown::Edit::kEnable;
            else ok = false;
            // In frame order.
            if (ok && !d->edits.empty() && e.at < d->edits.back().at) ok = false;
            d->edits.push_back(e);
        } else ok = false;
        return ok;
    });
    if (!read) return false;
    for (const graphmixdown::Edit& e : d->edits)
        if (size_t(e.track) >= d->tracks.size()) {
            *error = "edit of track " + std::to_string(e.track) + " of " + std::to_string(d->tracks.size());
            return false;
        }
    for (int t : d->solo)
        if (size_t(t) >= d->tracks.size()) {
            *error = "solo of track " + std::to_string(t) + " of " + std::to_string(d->tracks.size());
            return false;
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: graph_probe <description> <out.wav>\n");
        return 2;
    }
    Description d;
    std::string error;
    int rc = Parse(argv[1], &d, &error) ? 0 : 1;
    for (Track& t : d.tracks)
        if (rc == 0 && !graphmixdown::LoadTrack(&t, &d.rate, &error)) rc = 1;
    std::vector<float> first;
    topotest::Rig rig(1);
    for (int r = 0; r < d.runs && rc == 0; ++r) {
        std::vector<float> mix;
        rc = graphmixdown::Render(rig, d, &mix, &error);
        if (rc == 0 && r == 0) first = std::move(mix);
        else if (rc == 0 && (mix.size() != first.size() ||
                             std::memcmp(mix.data(), first.data(), mix.size() * sizeof(float)) != 0)) {
            error = "run " + std::to_string(r) + " differs from the first";
            rc = 1;
        }
    }
    if (rc == 0 && !graphmixdown::Save24(argv[2], first, d.rate)) {
        error = std::string("cannot write ") + argv[2];
        rc = 1;
    }
    std::printf("%s\n", rc == 0 ? "ok" : error.c_str());
    return rc;
}
