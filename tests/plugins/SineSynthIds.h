// The test sine synth's class and its state face, for the tests that host it.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

// {5E0C7A41-2B6D-4F18-9C3E-7A1B2D4E6F81}
inline constexpr CLSID kSineSynthClass = {0x5E0C7A41, 0x2B6D, 0x4F18, {0x9C, 0x3E, 0x7A, 0x1B, 0x2D, 0x4E, 0x6F, 0x81}};
// {5E0C7A41-2B6D-4F18-9C3E-7A1B2D4E6F82}
inline constexpr IID IID_ISineSynthLevel = {0x5E0C7A41, 0x2B6D, 0x4F18, {0x9C, 0x3E, 0x7A, 0x1B, 0x2D, 0x4E, 0x6F, 0x82}};

// The synth's one setting, its level (0..1), which is also its state.
struct ISineSynthLevel : IUnknown {
    STDMETHOD(SetLevel)(float level) PURE;
    STDMETHOD_(float, Level)() PURE;
};

// {5E0C7A41-2B6D-4F18-9C3E-7A1B2D4E6F83}
inline constexpr IID IID_ISineSynthOverlaps = {0x5E0C7A41, 0x2B6D, 0x4F18, {0x9C, 0x3E, 0x7A, 0x1B, 0x2D, 0x4E, 0x6F, 0x83}};

// What the synth saw of its host: how many renders it did, how many state loads it took, how
// often a load met a render or two renders met (a host must keep both apart), and on how many
// threads it rendered.
struct ISineSynthOverlaps : IUnknown {
    STDMETHOD_(LONG, Renders)() PURE;
    STDMETHOD_(LONG, Loads)() PURE;
    STDMETHOD_(LONG, Overlaps)() PURE;
    // The threads it rendered on (up to 8 are told apart).
    STDMETHOD_(LONG, RenderThreads)() PURE;
};
