// What the offline effect tests share: sox runs and their figures, raw samples, and a progress
// sink that refuses at a chosen call.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudEventImp.h"
#include "audio/dxframework/offline/AudFx.h"
#include "audio/engine/EngineError.h"
#include "platform/win/NativePath.h"
#include "tests/support/RunTool.h"

namespace offlinefxtest {

using talvotest::RunTool;

inline std::string Sox(const std::string& args) {
    const auto run = RunTool("sox " + args + " 2>&1");
    EXPECT_TRUE(run.Ok()) << args << "\n" << run.out;
    return run.out;
}

inline std::vector<float> RawFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// A figure of sox's stat report ("Maximum amplitude" and so on).
inline double Stat(const std::string& file, const std::string& what, const std::string& effects = "") {
    const std::string text = Sox("'" + file + "' -n " + effects + " stat");
    const auto at = text.find(what + ":");
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? 0.0 : std::stod(text.substr(at + what.size() + 1));
}

// Whether b's samples are a's after the sox effects, byte for byte in the raw type.
inline bool SameRaw(const std::string& a, const std::string& b, const std::string& type, const std::string& effects = "") {
    Sox("'" + a + "' -t " + type + " '" + b + ".ref' " + effects);
    Sox("'" + b + "' -t " + type + " '" + b + ".raw'");
    return RunTool("cmp -s '" + b + ".ref' '" + b + ".raw'").Ok();
}

struct Progress final : CAudProgressAdvise {
    int calls = 0;
    int stopAt = 0;  // the call that refuses (0: none)
    BOOL OnProgress(LONG, LONG range, LPCWSTR, LPCWSTR, DWORD) override {
        if (range == 0) return TRUE;
        return ++calls != stopAt;
    }
};

struct FolderNames final : IAudFxFileNames {
    std::u16string folder;
    int next = 0;
    BOOL MakeFileName(LONG kind, LPCWSTR, LPCWSTR, std::u16string* path) override {
        *path = folder + u"/fx" + TalvoWidePath(std::to_string(kind) + "-" + std::to_string(next++)) + u".wav";
        return TRUE;
    }
};

// What a clip's segments are, to see that a failed run left them alone.
inline std::string Describe(const CAudClip& clip) {
    std::string out;
    for (int i = 0; i < clip.GetSegmentCount(); ++i) {
        const CAudSegment* s = clip.GetSegment(i);
        out += std::to_string(s->start) + "+" + std::to_string(s->length) + "@" + std::to_string(s->fileStart) + ":" +
               (s->fileRef ? TalvoNativePath(clip.GetSegmentFilePath(i)) : std::string("-")) + ";";
    }
    return out;
}

}  // namespace offlinefxtest
