// Video files ffmpeg makes once per test program: a 320x240 test picture at 25 frames a second
// for 4 s, with and without a sine tone, as mp4, mkv and an avi of raw pictures.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace videotest {

struct MediaFile {
    std::string name;  // "mp4, sound" and the like
    std::string path;
    bool audio;
};

// Empty when ffmpeg could not make them.
inline const std::vector<MediaFile>& MediaFiles() {
    static std::unique_ptr<talvotest::TempDir> dir;
    static std::vector<MediaFile> files;
    if (dir) return files;
    dir = std::make_unique<talvotest::TempDir>();
    const struct {
        const char* ext;
        const char* video;
        const char* audio;
    } kinds[] = {{"mp4", "-c:v mpeg4 -q:v 3", "-c:a aac"},
                 {"mkv", "-c:v mpeg4 -q:v 3", "-c:a flac"},
                 {"avi", "-c:v rawvideo -pix_fmt bgr24", "-c:a pcm_s16le"}};
    for (const auto& k : kinds) {
        for (bool audio : {false, true}) {
            const std::string path = dir->file(std::string(audio ? "sound." : "silent.") + k.ext);
            std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=4 ";
            if (audio) command += "-f lavfi -i sine=frequency=440:duration=4:sample_rate=44100 ";
            command += std::string(k.video) + " " + (audio ? k.audio : "-an") + " " + path;
            if (!talvotest::RunTool(command).Ok()) {
                files.clear();
                return files;
            }
            files.push_back({std::string(k.ext) + (audio ? ", sound" : ", no sound"), path, audio});
        }
    }
    return files;
}

}  // namespace videotest
