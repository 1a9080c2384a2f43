// What the benchmarks over MIDI songs opened in a project document share: a temporary folder, a
// format 1 song of many tracks of notes written byte by byte, and the document opened on it with
// the first clip of each track.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "projectfiles/ProjectOpen.h"

namespace benchsongs {

inline void Be(std::vector<unsigned char>* out, unsigned v, int n) {
    for (int s = 8 * (n - 1); s >= 0; s -= 8) out->push_back(static_cast<unsigned char>(v >> s));
}

inline std::string Folder() {
    static std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
        const char* made = mkdtemp(tmpl.data());
        return std::string(made ? made : ".");
    }();
    return dir;
}

// A format 1 file of the tracks, each with its notes a little off the sixteenth grid.
inline std::string MakeSong(int tracks, int notes, const std::string& name) {
    std::vector<unsigned char> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    Be(&f, static_cast<unsigned>(tracks), 2);
    Be(&f, 960, 2);
    for (int t = 0; t < tracks; ++t) {
        const unsigned char ch = static_cast<unsigned char>(t % 16);
        std::vector<unsigned char> body;
        for (int i = 0; i < notes; ++i) {
            const unsigned char key = static_cast<unsigned char>(36 + (i * 5 + t) % 60);
            // 250 ticks apart (a delta of 0x81 0x7A), 100 long.
            body.insert(body.end(), {0x81, 0x7A, static_cast<unsigned char>(0x90 | ch), key, 90, 0x64,
                                     static_cast<unsigned char>(0x80 | ch), key, 0});
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        Be(&f, static_cast<unsigned>(body.size()), 4);
        f.insert(f.end(), body.begin(), body.end());
    }
    const std::string path = Folder() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return path;
}

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Project {
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    CFenwirthMFCDoc doc{ProjectServices{.engineObjects = &engine, .trackLink = &link, .projectFiles = GetProjectFileFormats()}};
    std::vector<CStream*> clips;
    explicit Project(const std::string& path) {
        doc.m_bAutoDelete = FALSE;
        if (!doc.OnOpenDocument(Wide(path).c_str())) return;
        CSeq* seq = doc.GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0) clips.push_back(t->GetClipAt(0));
        }
    }
};

// The benchmarks on the headless display, then the temporary folder removed.
inline int RunBenchmarks(int argc, char** argv) {
    setenv("TALVO_DISPLAY", "headless", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code failed;
    std::filesystem::remove_all(Folder(), failed);
    return failed ? 1 : 0;
}

}  // namespace benchsongs
