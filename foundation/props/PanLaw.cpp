/*
 * Turns a pan position into a left and a right gain, with a few stateless conversions beside it.
 * ComputePanGains picks the curve by law number; the square-root and sine laws first ask
 * SnapConstantPower for fixed centre and end values and compute the curve when it declines.
 * CombineFaderPositions goes through the fader law and back.
 */
#include "foundation/props/PanLaw.h"

#include <cmath>
#include <cstring>

#include "foundation/props/FaderTaper.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrtHalf = 0.7071067811865475;
constexpr double kHalfPi = 1.5707963267948966;

// The snaps of the constant-power laws: centre, far right, far left.
bool SnapConstantPower(float p, double k, double* left, double* right) {
    // With k = sqrt 2 the centre gains come to 1.0, with k = 1 to about 0.707.
    if (p >= 0.4999f && p <= 0.5001f) {
        *left = *right = k * kSqrtHalf;
        return true;
    }
    // This test has no upper bound and the next no lower one, so a position slightly outside 0..1
    // lands on an end and the square roots get no negative argument.
    if (p >= 0.9999f) {
        *left = 0.0;
        *right = k;
        return true;
    }
    if (p <= 0.0001f) {
        *left = k;
        *right = 0.0;
        return true;
    }
    return false;
}

}  // namespace

void ComputePanGains(float pan, float* left, float* right, int law) {
    double p = pan;
    double l = 0.0, r = 0.0;
    switch (law) {
    case 2:
    case 3: {
        double k = law == 2 ? kSqrt2 : 1.0;
        if (!SnapConstantPower(pan, k, &l, &r)) {
            l = k * std::sqrt(1.0 - p);
            r = k * std::sqrt(p);
        }
        break;
    }
    case 4:
        l = 1.0 - p;
        r = p;
        break;
    case 5:
        if (p <= 0.5) {
            l = 1.0;
            r = 2.0 * p;
        } else {
            l = 2.0 * (1.0 - p);
            r = 1.0;
        }
        break;
    default: {
        double k = law == 1 ? 1.0 : kSqrt2;
        if (!SnapConstantPower(pan, k, &l, &r)) {
            double a = p * kHalfPi;
            l = k * std::cos(a);
            r = k * std::sin(a);
        }
        break;
    }
    }
    *left = float(l);
    *right = float(r);
}

void ComputeBalanceGains(float pan, float* left, float* right) {
    double p = pan;
    if (pan >= 0.4999f && pan <= 0.5001f) {
        *left = *right = 1.0f;
    } else if (p < 0.5) {
        *left = 1.0f;
        *right = float(2.0 * p);
    } else {
        *left = float(2.0 * (1.0 - p));
        *right = 1.0f;
    }
}

float ApplyBipolarOffset(float value, float offset) {
    double a = value, b = offset;
    // Both branches meet at offset 0.5, where the value comes back unchanged. Value 0.4 gives 0.2
    // at offset 0.25 and 0.5 + 0.5 * 0.4 = 0.7 at offset 0.75.
    if (b < 0.5) return float(a * 2.0 * b);
    return float((2.0 * b - 1.0) + (2.0 - 2.0 * b) * a);
}

float CombineFaderPositions(float a, float b) {
    return GainToFaderPosition(FaderPositionToGain(a) * FaderPositionToGain(b));
}

float DbToGain(float db) {
    if (db == -1.0e30f) return 0.0f;
    return float(std::pow(10.0, double(db) * 0.05));
}

double MakeFixed16Value(uint32_t code) {
    // The shift is done in 32 bits, so bits of the code above the low 16 drop out. Code 1 becomes
    // pattern 0x10000, which GetFixed16Integer turns back into 1.
    uint64_t bits = uint64_t(uint32_t(code << 16));
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

int64_t GetFixed16Integer(uint32_t low, uint32_t high) {
    int64_t pattern = int64_t((uint64_t(high) << 32) | low);
    return pattern >> 16;
}

int ShapeToCurveType(int shape) {
    switch (shape) {
    case -2: return 4;
    case 0: return 1;
    case 2: return 8;
    default: return 2;
    }
}

int CurveTypeToShape(int curve) {
    switch (curve) {
    case 1: return 0;
    case 4: return -2;
    case 8: return 2;
    default: return 1;
    }
}

double LogOfFloat(float x) { return std::log(double(x)); }
double SquareRootOf(double x) { return std::sqrt(x); }
