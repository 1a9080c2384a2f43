// A test's engine mix width: the rigs and sessions a test makes while one stands mix at its
// width and are handed it as the program's composition hands its engine's (32 where none stands).
#pragma once

#include "audio/engine/Silence.h"

namespace talvotest {

struct MixWidth {
    explicit MixWidth(WORD bits) : outer(Current()) {
        width.Set(bits);
        Current() = &width;
    }
    ~MixWidth() { Current() = outer; }
    MixWidth(const MixWidth&) = delete;
    MixWidth& operator=(const MixWidth&) = delete;
    // The innermost standing width, null (32) where none stands.
    static const CMixWidth*& Current() {
        static const CMixWidth* current = nullptr;
        return current;
    }
    CMixWidth width;
    const CMixWidth* outer;
};

}  // namespace talvotest
