#include "audio/engine/DcFilter.h"

#include <cstring>

namespace {

const double kPole = 0.9995;
const float kGuard = 1e-30f;  // keeps the recursion out of denormals

template <typename T>
void FilterFloat(T* xPrev, T* yPrev, BOOL mono, int frames, T* samples) {
    const T guard = T(kGuard);
    int channels = mono ? 1 : 2;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            T& s = samples[size_t(f) * channels + c];
            T x = s + guard;
            double y = kPole * double(yPrev[c]) + (double(x) - double(xPrev[c]));
            xPrev[c] = x;
            yPrev[c] = T(y);
            s = yPrev[c];
        }
    }
}

}  // namespace

void DcFilterClear(DcFilterState* state) { std::memset(state, 0, sizeof(*state)); }

void DcFilterFloat(DcFilterState* state, BOOL mono, int frames, float* samples) {
    FilterFloat<float>(state->xPrevF, state->yPrevF, mono, frames, samples);
}

void DcFilterDouble(DcFilterState* state, BOOL mono, int frames, double* samples) {
    FilterFloat<double>(state->xPrevD, state->yPrevD, mono, frames, samples);
}

void DcFilterInt(DcFilterState* state, BOOL mono, int bits, int frames, int32_t* samples) {
    if (bits < 1 || bits > 32) return;
    const int64_t k = int64_t(double(int64_t(1) << (bits - 1)) * (1.0 - kPole));
    const int64_t hi = (int64_t(1) << (bits - 1)) - 1;
    const int64_t lo = -(int64_t(1) << (bits - 1));
    int channels = mono ? 1 : 2;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            int32_t& w = samples[size_t(f) * channels + c];
            state->acc[c] -= state->xs[c];
            state->xs[c] = int64_t(w >> (32 - bits)) * (int64_t(1) << (bits - 1));
            state->acc[c] += state->xs[c] - k * state->y[c];
            state->y[c] = state->acc[c] >> (bits - 1);
            // The filter may overshoot full scale on steps; clip the stored word instead of
            // letting the shift wrap it to the opposite sign.
            int64_t out = state->y[c] < lo ? lo : (state->y[c] > hi ? hi : state->y[c]);
            w = int32_t(uint32_t(uint64_t(out) << (32 - bits)));
        }
    }
}
