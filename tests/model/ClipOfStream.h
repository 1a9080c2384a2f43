// The clip object of a stream (the stream keeps its reference), and a text narrowed for checks.
#pragma once

#include <string>

#include "model/ClipObject.h"
#include "model/Stream.h"

inline CClip* ClipOfStream(CStream* s) {
    IClip* clip = nullptr;
    s->GetClip(&clip);
    clip->Release();
    return dynamic_cast<CClip*>(clip);
}

inline std::string NarrowText(const CString& s) {
    std::string out;
    for (char16_t c : std::u16string(s.GetString())) out.push_back(static_cast<char>(c));
    return out;
}
