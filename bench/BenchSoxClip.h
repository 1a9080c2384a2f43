// What the offline benchmarks over a clip share: the file layer and reference table over a folder
// of the run's own, an input file made by sox, and clips over it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/clips/AudClip.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/refs/FileRef.h"
#include "bench/BenchFiles.h"
#include "platform/win/NativePath.h"
#include "tests/audio/files/WaveFileFixture.h"

namespace benchfiles {

struct SoxClipFiles {
    wavefiletest::RecordingErrorUI ui;
    CRiffWaveFileFactory factory{Services()};
    CDosFileSys fileSys{nullptr, nullptr, factory};
    Activity activity;
    Document document;
    FileRefSettings settings;
    std::unique_ptr<CFileRefTable> table;
    std::string in;  // the input file; empty when sox could not make it

    // dir: the run's folder (an overview cache goes in it); synth: sox's synth arguments from the
    // length on, for a file of that rate, depth and two channels.
    SoxClipFiles(const std::string& dir, const std::string& synth, long rate, int bits) {
        if (dir.empty()) return;
        std::filesystem::create_directories(dir + "/cache");
        settings.pictureDir = TalvoWidePath(dir + "/cache");
        document.folder = TalvoWidePath(dir);
        table = std::make_unique<CFileRefTable>(fileSys, activity, settings, nullptr);
        const std::string path = dir + "/in.wav";
        const std::string command = "sox -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) + " -c 2 '" +
                                    path + "' synth " + synth + " 2>/dev/null";
        if (std::system(command.c_str()) == 0) in = path;
    }
    // A clip over the whole input: a run changes the clip it is given, never the file.
    std::unique_ptr<CAudClip> Clip() {
        if (in.empty()) return nullptr;
        CFileRef* ref = CFileRef::Open(*table, &document, TalvoWidePath(in).c_str(), FALSE);
        if (!ref) return nullptr;
        std::unique_ptr<CAudClip> clip(CreateAudClip());
        CAudSegment s;
        s.SetFileRef(ref);
        ref->Release();
        s.length = ref->GetFile()->GetLength();
        if (!clip || !clip->GetImp()->InsertSegment(s, 0)) return nullptr;
        return clip;
    }

private:
    WaveFileServices Services() {
        WaveFileServices s;
        s.errorUI = &ui;
        return s;
    }
};

}  // namespace benchfiles
