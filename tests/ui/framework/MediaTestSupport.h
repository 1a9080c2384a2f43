// What the media browser's tests share: a media import that knows ".wav" only, and empty files.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "ui/framework/shell/MediaFileSummary.h"

namespace uitest {

struct WaveExtensions final : IAudioVideoExtensions {
    BOOL IsAudioVideoFileExtension(LPCWSTR extension) const override {
        return extension && _wcsicmp(extension, u".wav") == 0;
    }
};

inline void Touch(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    std::fclose(f);
}

}  // namespace uitest
