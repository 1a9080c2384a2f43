/*
 * Builds the preset table at compile time and answers two lookups in it. MakePreset turns each row
 * of speakers and angles into a flat record, a second table holds the resource ids in the same
 * order, and the two functions at the end check the index before reading either. A preset's id is
 * also its position in both tables, so rows can't be reordered or inserted in only one of them.
 * Everything is constant, so lookups need no setup and can run on several threads at once.
 */
#include "audio/graph/surround/SurroundPresets.h"

#include <initializer_list>

// The short speaker names stay inside this namespace, out of the way of the unity batch's other
// sources.
namespace surroundpresets {
namespace {

// The values are the speaker codes 0 to 10 of the surround configuration and serve as word offsets
// in MakePreset, so they must stay in step with it.
enum : DWORD { FL = 0, FC = 1, FR = 2, BL = 3, BC = 4, BR = 5, SL = 6, SR = 7, FLC = 8, FRC = 9, LFE = 10 };

// Pairs a speaker with its angle in whole degrees clockwise from straight ahead, so left speakers
// lie above 180: 330 is 30 degrees to the left.
struct SpeakerAngle {
    DWORD code;
    DWORD angle;
};

// The channel list must hold main + lfe codes, in the order of the output's channels. Preset 17
// gives words 0 to 2 = 17, 5, 1, front left's angle 330 in word 3, front right's 30 in word 5, and
// channel codes 0, 2, 1, 10, 3, 5 in words 21 to 26.
constexpr SurroundPresetRecord MakePreset(DWORD id, DWORD main, DWORD lfe, std::initializer_list<DWORD> channels,
                                          std::initializer_list<SpeakerAngle> angles) {
    // Words not set below stay 0, which is also a real angle (front centre) and a real code (front
    // left). Only the two counts tell which channel words are in use, and only the channel words
    // tell which speakers exist.
    SurroundPresetRecord r{};
    r.words[kPresetWordId] = id;
    r.words[kPresetWordMain] = main;
    r.words[kPresetWordLfe] = lfe;
    // Placed by speaker code, so the order of the pairs doesn't matter. The LFE gets no angle: its
    // code 10 would land in the zero words behind the ten angles.
    for (const SpeakerAngle& a : angles) r.words[kPresetWordAngles + a.code] = a.angle;
    int c = 0;
    // From word 21 there is room for 18 channels; a longer list would fail to compile in the
    // constexpr table.
    for (DWORD code : channels) r.words[kPresetWordChannels + c++] = code;
    return r;
}

// Channel order matters as well as angles: presets 15 and 16 place the same speakers at the same
// angles but send them to different channels. Presets 10 and 12, like 30 and 32, differ only in id
// and resource ids.
constexpr SurroundPresetRecord kPresets[] = {
    MakePreset(0, 2, 1, {FL, FR, LFE}, {{FR, 30}, {FL, 330}}),
    MakePreset(1, 3, 0, {FL, FR, FC}, {{FC, 0}, {FR, 45}, {FL, 315}}),
    MakePreset(2, 3, 1, {FL, FR, FC, LFE}, {{FC, 0}, {FR, 45}, {FL, 315}}),
    MakePreset(3, 3, 0, {FL, FR, BC}, {{FR, 45}, {BC, 180}, {FL, 315}}),
    MakePreset(4, 3, 1, {FL, FR, LFE, BC}, {{FR, 45}, {BC, 180}, {FL, 315}}),
    MakePreset(5, 4, 0, {FL, FR, BL, BR}, {{FR, 30}, {BR, 150}, {BL, 210}, {FL, 330}}),
    MakePreset(6, 4, 0, {FL, FR, BL, BR}, {{FR, 45}, {BR, 135}, {BL, 225}, {FL, 315}}),
    MakePreset(7, 4, 1, {FL, FR, LFE, BL, BR}, {{FR, 30}, {BR, 120}, {BL, 240}, {FL, 330}}),
    MakePreset(8, 4, 1, {FL, FR, LFE, BL, BR}, {{FR, 45}, {BR, 135}, {BL, 225}, {FL, 315}}),
    MakePreset(9, 4, 1, {FL, FR, LFE, BL, BR}, {{FR, 10}, {BR, 170}, {BL, 190}, {FL, 350}}),
    MakePreset(10, 4, 0, {FL, FR, FC, BC}, {{FC, 0}, {FR, 45}, {BC, 180}, {FL, 315}}),
    MakePreset(11, 4, 0, {FL, FR, FC, BC}, {{FC, 0}, {FR, 30}, {BC, 180}, {FL, 330}}),
    MakePreset(12, 4, 0, {FL, FR, FC, BC}, {{FC, 0}, {FR, 45}, {BC, 180}, {FL, 315}}),
    MakePreset(13, 4, 1, {FL, FR, FC, LFE, BC}, {{FC, 0}, {FR, 45}, {BC, 180}, {FL, 315}}),
    MakePreset(14, 5, 0, {FL, FR, FC, BL, BR}, {{FC, 0}, {FR, 72}, {BR, 144}, {BL, 216}, {FL, 288}}),
    MakePreset(15, 5, 1, {FL, FC, FR, BL, BR, LFE}, {{FC, 0}, {FR, 45}, {BR, 135}, {BL, 225}, {FL, 315}}),
    MakePreset(16, 5, 1, {FL, FR, BL, BR, FC, LFE}, {{FC, 0}, {FR, 45}, {BR, 135}, {BL, 225}, {FL, 315}}),
    MakePreset(17, 5, 1, {FL, FR, FC, LFE, BL, BR}, {{FC, 0}, {FR, 30}, {BR, 120}, {BL, 240}, {FL, 330}}),
    MakePreset(18, 6, 0, {FL, FR, FC, BL, BR, BC},
               {{FC, 0}, {FR, 60}, {BR, 120}, {BC, 180}, {BL, 240}, {FL, 300}}),
    MakePreset(19, 6, 0, {FL, FR, FC, BL, BR, BC},
               {{FC, 0}, {FR, 45}, {BR, 135}, {BC, 180}, {BL, 225}, {FL, 315}}),
    MakePreset(20, 6, 0, {FL, FR, BL, BR, SL, SR},
               {{FR, 45}, {SR, 90}, {BR, 135}, {BL, 225}, {SL, 270}, {FL, 315}}),
    MakePreset(21, 6, 1, {FL, FR, FC, LFE, BL, BR, BC},
               {{FC, 0}, {FR, 45}, {BR, 135}, {BC, 180}, {BL, 225}, {FL, 315}}),
    MakePreset(22, 6, 1, {FL, FR, LFE, BL, BR, SL, SR},
               {{FR, 45}, {SR, 90}, {BR, 135}, {BL, 225}, {SL, 270}, {FL, 315}}),
    MakePreset(23, 6, 1, {FL, FR, FC, LFE, BL, BR, BC},
               {{FC, 0}, {FR, 30}, {BR, 105}, {BC, 180}, {BL, 255}, {FL, 330}}),
    MakePreset(24, 7, 0, {FL, FR, FC, BL, BR, SL, SR},
               {{FC, 0}, {FR, 51}, {SR, 103}, {BR, 154}, {BL, 206}, {SL, 257}, {FL, 309}}),
    MakePreset(25, 7, 0, {FL, FR, FC, BL, BR, FLC, FRC},
               {{FC, 0}, {FRC, 30}, {FR, 45}, {BR, 135}, {BL, 225}, {FL, 315}, {FLC, 330}}),
    MakePreset(26, 7, 0, {FL, FR, FC, BL, BR, SL, SR},
               {{FC, 0}, {FR, 45}, {SR, 90}, {BR, 135}, {BL, 225}, {SL, 270}, {FL, 315}}),
    MakePreset(27, 7, 1, {FL, FR, FC, LFE, BL, BR, FLC, FRC},
               {{FC, 0}, {FRC, 30}, {FR, 45}, {BR, 135}, {BL, 225}, {FL, 315}, {FLC, 330}}),
    MakePreset(28, 7, 1, {FL, FR, FC, LFE, BL, BR, SL, SR},
               {{FC, 0}, {FR, 45}, {SR, 90}, {BR, 135}, {BL, 225}, {SL, 270}, {FL, 315}}),
    MakePreset(29, 7, 1, {FL, FR, FC, LFE, BL, BR, SL, SR},
               {{FC, 0}, {FR, 30}, {SR, 90}, {BR, 150}, {BL, 210}, {SL, 270}, {FL, 330}}),
    MakePreset(30, 8, 0, {FL, FR, FC, BL, BR, BC, SL, SR},
               {{FC, 0}, {FR, 45}, {SR, 90}, {BR, 135}, {BC, 180}, {BL, 225}, {SL, 270}, {FL, 315}}),
    MakePreset(31, 8, 0, {FL, FR, FC, BL, BR, FLC, FRC, BC},
               {{FC, 0}, {FRC, 30}, {FR, 45}, {BR, 135}, {BC, 180}, {BL, 225}, {FL, 315}, {FLC, 330}}),
    MakePreset(32, 8, 0, {FL, FR, FC, BL, BR, BC, SL, SR},
               {{FC, 0}, {FR, 45}, {SR, 90}, {BR, 135}, {BC, 180}, {BL, 225}, {SL, 270}, {FL, 315}}),
    MakePreset(33, 8, 1, {FL, FR, FC, LFE, BL, BR, FLC, FRC, BC},
               {{FC, 0}, {FRC, 30}, {FR, 45}, {BR, 135}, {BC, 180}, {BL, 225}, {FL, 315}, {FLC, 330}}),
    MakePreset(34, 8, 1, {FL, FR, FC, LFE, BL, BR, BC, SL, SR},
               {{FC, 0}, {FR, 45}, {SR, 90}, {BR, 135}, {BC, 180}, {BL, 225}, {SL, 270}, {FL, 315}}),
    MakePreset(35, 8, 1, {FL, FR, FC, LFE, BL, BR, BC, SL, SR},
               {{FC, 0}, {FR, 30}, {SR, 80}, {BR, 130}, {BC, 180}, {BL, 230}, {SL, 280}, {FL, 330}}),
};
// Keeps the record count equal to the limit both lookups test and to the size of the resource id
// table.
static_assert(sizeof kPresets / sizeof kPresets[0] == 36);

// Name string id, second resource id.
constexpr DWORD kPresetResourceIds[36][2] = {
    {18541, 2315}, {17660, 2283}, {18492, 2289}, {18494, 2290}, {18496, 2291}, {18498, 2292},
    {17661, 2278}, {18500, 2293}, {18502, 2294}, {18504, 2295}, {17662, 2282}, {18506, 2296},
    {18508, 2297}, {17663, 2298}, {17665, 2299}, {17668, 2279}, {17666, 2279}, {18512, 2279},
    {18513, 2300}, {18515, 2301}, {18517, 2302}, {18519, 2303}, {18521, 2304}, {17684, 2280},
    {18523, 2305}, {18525, 2306}, {18527, 2307}, {17686, 2281}, {17687, 2308}, {17685, 2281},
    {18530, 2309}, {18532, 2310}, {18534, 2311}, {18536, 2312}, {18538, 2313}, {18540, 2314},
};

}  // namespace
}  // namespace surroundpresets

// The pointer refers to static data and is never freed. The index is unsigned, so a -1 converted
// to DWORD gives null too, as does 36, the configuration's mark for no preset.
const SurroundPresetRecord* GetSurroundPresetRecord(DWORD index) {
    return index < 36 ? &surroundpresets::kPresets[index] : nullptr;
}

// Either output pointer may be null when only the other id is wanted; on false both targets keep
// their values. The second id doesn't identify a preset, since 15, 16 and 17 share 2279.
bool GetSurroundPresetResourceIds(DWORD presetId, DWORD* nameId, DWORD* secondId) {
    if (presetId >= 36) return false;
    if (nameId) *nameId = surroundpresets::kPresetResourceIds[presetId][0];
    if (secondId) *secondId = surroundpresets::kPresetResourceIds[presetId][1];
    return true;
}
