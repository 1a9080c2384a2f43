// What the stretch object's source files share: the running state of the splice and the
// pitch-synchronous algorithms, and the small sample routines.
#pragma once

#include <vector>

#include "stretch/plugin/StretchFilter.h"

bool StretchSpliceValuesValid(double segmentRate, double overlap, double crossfade, int rate);

// Output i reads source position step x i, linearly between neighbours (per channel).
int StretchResampleLinear(float* destination, const float* source, int count, double step, int channels);
// The sections (seven values each: a1, a2, b1, b2, gain, w1, w2) over the samples in place;
// two channels keep separate state values, in state (2 x 2 values per section).
void StretchApplyLowPass(const double* sections, int count, double* state, float* samples, int n, int channels);

double StretchSimilarityDot(const float* a, const float* b, int n, int channels);
double StretchSimilarityNormalised(const float* a, const float* b, int n, int channels);
double StretchSimilarityMean(const float* a, const float* b, int n, int channels);

struct CStretchFilter::SpliceState {
    int segment = 0, inputHop = 0, outputHop = 0, minCrossfade = 0;
    int carried = 0;   // output tail at the start of the history
    int pending = 0;   // input behind it not yet consumed
    long long streamPosition = 0;  // samples of input consumed
    long long produced = 0;
    int drift = 0;
    bool shortClip = false;
    double shortRatio = 1.0;
    long long inputTotal = 0, outputTotal = 0;  // samples in and out of the algorithm this run
    std::vector<double> lowPassState;
};

struct CStretchFilter::PeriodicState {
    struct Grain {
        int start = 0, length = 0, repeat = 1;
    };
    static constexpr int kMaxEntries = 16384;
    std::vector<int> crossings;
    std::vector<Grain> grains;
    int crossingCount = 0;
    int grainCount = 0;
    int voicedRun = 1;
    int history[4] = {0, 0, 0, 0};
    int historySum = 0;
    double average = 0;
    int lastReplaced = 0;
    int historyIndex = 0;
    int carriedInput = 0;       // samples at the start of the history buffer
    int carriedOutput = 0;      // samples of the carried output tail (in tail)
    CZeroedFloats tail;
    int searchStart = 0;
    double outputOffset = 0;
    double placementError = 0;
    int lastGrain = 0;
    // The block's reports, held until the walk ends: the carried last grain is told of in the
    // block that measures it whole.
    struct Report {
        int period = 0;
        double strength = 0;
        int grain = 0;
    };
    std::vector<Report> reports;
    int reportCount = 0;
    long long inAbs = 0, outAbs = 0;  // stream positions of the history's and the output's first samples
    std::vector<double> lowPassState;
};
