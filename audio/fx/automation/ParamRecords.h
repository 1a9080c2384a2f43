// The records that automation values cross with, in a form that names neither the automation
// server's type library nor the platform's media-parameter faces: both declare the same records
// under names that clash, so the connection side and the media-parameter side meet here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

// An envelope segment: reference times in 100 ns, values, curve, flags (32 bytes).
struct AutoEnvelopeSegment {
    int64_t rtStart;
    int64_t rtEnd;
    float valStart;
    float valEnd;
    int32_t iCurve;
    DWORD flags;
};
static_assert(sizeof(AutoEnvelopeSegment) == 32);
static_assert(offsetof(AutoEnvelopeSegment, valStart) == 16 && offsetof(AutoEnvelopeSegment, iCurve) == 24);

// A parameter's description (148 bytes).
struct AutoParamInfo {
    int32_t mpType;
    DWORD mopCaps;
    float mpdMinValue;
    float mpdMaxValue;
    float mpdNeutralValue;
    WCHAR szUnitText[32];
    WCHAR szLabel[32];
};
static_assert(sizeof(AutoParamInfo) == 148);
static_assert(offsetof(AutoParamInfo, szUnitText) == 20 && offsetof(AutoParamInfo, szLabel) == 84);

namespace autoparam {
inline constexpr int32_t kCurveJump = 1;
inline constexpr int32_t kCurveLinear = 2;
inline constexpr int32_t kCurveSquare = 4;
inline constexpr int32_t kCurveInvSquare = 8;
inline constexpr int32_t kCurveSine = 16;
inline constexpr int32_t kTypeFloat = 1;
inline constexpr int32_t kTypeBool = 2;
inline constexpr DWORD kCapsCurveJump = 1;
inline constexpr DWORD kPunchNow = 1;
// 24 hours in reference time: times at or past it saturate.
inline constexpr int64_t kDayRefTime = 864000000000LL;
inline constexpr LONG kNoTime = 0x7FFFFFFF;
}  // namespace autoparam
