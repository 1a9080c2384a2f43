// The vector loops behind the meter kernels, one set per vector width. Each runs over the longest
// prefix of whole vector steps of the count samples (from sample 0, so lane parity is channel
// parity), folds its lanes into per-channel results and returns how many samples it took; the
// caller measures the rest one by one and stores into the records.
#pragma once

#include <cstdint>

struct MeterLanes16 {
    int lo[2];
    int hi[2];
    int64_t sum[2];  // exact: integer squares
};

struct MeterLanesReal {
    double peak[2];  // largest square; NaN never wins
    double sum[2];
};

#define TALVO_METER_BODIES(NS)                                                                                \
    namespace NS {                                                                                            \
    int64_t Pcm16Lanes(const int16_t* s, int64_t count, int width, bool peaks, bool sums, MeterLanes16& out); \
    int64_t FloatLanes(const float* s, int64_t count, int width, bool sums, MeterLanesReal& out);             \
    int64_t DoubleLanes(const double* s, int64_t count, int width, bool sums, MeterLanesReal& out);           \
    }

TALVO_METER_BODIES(meter_sse)
TALVO_METER_BODIES(meter_avx2)
