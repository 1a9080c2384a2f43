// Class ids of the test audio effects in the GainFilter server.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E01}
inline constexpr CLSID kGainFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E20}: the plain gain's property page (in the same server).
inline constexpr CLSID kTypedGainPageClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x20}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E02}
inline constexpr CLSID kGain64FilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x02}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E03}
inline constexpr CLSID kPassThroughFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x03}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E04}
inline constexpr CLSID kMonoOutFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x04}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E05}
inline constexpr CLSID kOwnAllocatorFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x05}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E06}: a gain of 0.5 that answers the soft-synth face.
inline constexpr CLSID kSoftSynthFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x06}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E07}: a gain of 0.5 that answers the VST adapter's wrapper.
inline constexpr CLSID kWrapperFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x07}};
// {141AC902-1111-2222-7777-000000000007}: the wrapper variant under a VST adapter's class id, as
// the adapter's inventory names it.
inline constexpr CLSID kAdapterWrapperClass = {0x141AC902, 0x1111, 0x2222, {0x77, 0x77, 0, 0, 0, 0, 0, 0x07}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E08}: a gain with one parameter ("Gain", 0 to 1, 0.5 at
// first) through the media-parameter faces, its value saved as its state.
inline constexpr CLSID kParamGainFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x08}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E09}: a gain of 2.
inline constexpr CLSID kGainTwoFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x09}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E0A}: a pass-through that holds 1000 frames back.
inline constexpr CLSID kHoldBackFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x0A}};
inline constexpr DWORD kHoldBackFrames = 1000;
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E0B}: a pass-through that delays by 24000 frames and, at the
// end of the stream, delivers what it still holds: a tail of that length.
inline constexpr CLSID kTailFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x0B}};
inline constexpr DWORD kTailFrames = 24000;
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E0C}: the parameter gain that takes at most two channels.
inline constexpr CLSID kStereoParamGainFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x0C}};

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E0D}: the soft-synth gain that takes at most two channels.
inline constexpr CLSID kStereoSoftSynthFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x0D}};

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E10}: the soft-synth gain with the parameter gain's one
// automatable parameter.
inline constexpr CLSID kParamSoftSynthFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x10}};

// What a soft-synth variant was told, for the tests.
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5EF2}
inline constexpr IID IID_ITestSynthProbe = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0xF2}};
struct ITestSynthProbe : IUnknown {
    // How often its host context was taken away.
    STDMETHOD_(LONG, Detaches)() PURE;
};

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E0E}: the parameter gain keeping its envelopes and following
// them frame by frame along its samples' start times (the other holds each envelope's last value).
inline constexpr CLSID kTimedParamGainFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x0E}};

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E11}: the parameter gain with ten parameters: "Gain", then
// "P1" to "P9", which change nothing heard.
inline constexpr CLSID kTenParamGainFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x11}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E14}: the ten-parameter gain that takes at most two channels.
inline constexpr CLSID kStereoTenParamGainFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x14}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E12}: the parameter gain whose Load always fails.
inline constexpr CLSID kRefusingLoadGainFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x12}};

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E16}: the parameter gain whose Save fails (E_FAIL) while the
// file named by the environment's TALVO_TEST_REFUSE_SAVE exists.
inline constexpr CLSID kRefusingSaveGainFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x16}};

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E13}: the parameter gain whose saved state is 1 MB (the tag,
// the gain, then zeros).
inline constexpr CLSID kBigStateGainFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x13}};
inline constexpr DWORD kBigStateBytes = 1u << 20;

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E15}: the parameter gain with a second, two-valued parameter
// "Mute" (0 at first) that silences it from 0.5 up; the state holds the tag, the gain and the mute.
inline constexpr CLSID kMuteGainFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x15}};

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E17}: the soft-synth gain that also speaks the device face,
// running while the file TALVO_TEST_DEVICE_BUSY names exists.
inline constexpr CLSID kBusyDeviceSynthClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x17}};
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E0F}: a gain of 0.5 that takes one channel only.
inline constexpr CLSID kMonoOnlyFilterClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x0F}};

// {E61D118A-CDB0-4761-B231-827EA8ACF2D3}: the parameter gain under the class id of a plug-in
// made for at most five main channels (it takes any width itself).
inline constexpr CLSID kFiveMainChannelGainClass = {0xE61D118A, 0xCDB0, 0x4761, {0xB2, 0x31, 0x82, 0x7E, 0xA8, 0xAC, 0xF2, 0xD3}};

// The parameter gain as a test drives it: a move of its control in its own window.
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5EF1}
inline constexpr IID IID_ITestGainProbe = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0xF1}};
struct ITestGainProbe : IUnknown {
    // Sets the gain and tells the registered callback (begin, value, end) as a user's move would.
    STDMETHOD(MoveControl)(float value) PURE;
    STDMETHOD_(float, Gain)() PURE;
    STDMETHOD_(BOOL, HasCallback)() PURE;
    // A capture of the control begun or ended alone, as the editor tells it while the user holds it.
    STDMETHOD(Capture)(BOOL begin) PURE;
};

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5EF2}: the parameter gain's property page, a slider
// (named "Gain level", 0 to 100) that moves the gain as the user drags it, beside its value.
inline constexpr CLSID kGainPageClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0xF2}};

// What the wrapper variant was told, for the tests.
// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5EF0}
inline constexpr IID IID_ITestWrapperProbe = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0xF0}};
struct ITestWrapperProbe : IUnknown {
    // -1 until told.
    STDMETHOD_(LONG, LastModeFlag)() PURE;
    STDMETHOD_(LONG, LastBlockSize)() PURE;
    STDMETHOD_(LONG, ModeFlagOffers)() PURE;
};
// {F718845E-BC87-4248-83C4-A9C99294EA63}: the soft synth of 0.5 under the loop player's class id;
// not in the seed file, each test that wants it enters it itself.
inline constexpr CLSID kLoopPlayerSynthClass = {0xF718845E, 0xBC87, 0x4248, {0x83, 0xC4, 0xA9, 0xC9, 0x92, 0x94, 0xEA, 0x63}};
