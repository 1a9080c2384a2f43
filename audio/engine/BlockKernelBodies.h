// The vector bodies behind BlockKernels.h, one set per vector width; BlockKernels.cpp picks the
// set once. Declared here so tests can hold each set against the plain loops.
#pragma once

// Both namespaces are declared from this one list, so the 128-bit and 256-bit sets keep the same
// names and signatures; the macro in BlockKernels.cpp relies on that when it puts either namespace
// in front of a kernel name. A new kernel has to be added here before it can be picked there. n is
// handed through unchanged from the public wrappers: for the stereo kernels it counts elements, so
// 4 means two frames, while for the mono-to-stereo ones it counts source samples, so 4 writes
// eight elements to dst. Every line but the last needs its trailing backslash, which also rules
// out line comments inside the list.
#define TALVO_BLOCK_BODIES(NS)                                                               \
    namespace NS {                                                                           \
    void CopyFloat(float* dst, const float* src, int n);                                     \
    void FillPairFloat(float* dst, float a, float b, int n);                                 \
    void ScaleFloat(float* dst, const float* src, float g, int n);                           \
    void AddFloat(float* dst, const float* src, int n);                                      \
    void AddScaledFloat(float* dst, const float* src, float g, int n);                       \
    void ScaleStereoFloat(float* dst, const float* src, float gL, float gR, int n);          \
    void AddScaledStereoFloat(float* dst, const float* src, float gL, float gR, int n);      \
    void PanMonoToStereoFloat(float* dst, const float* src, float gL, float gR, int n);      \
    void AddPanMonoToStereoFloat(float* dst, const float* src, float gL, float gR, int n);   \
    void CopyDouble(double* dst, const double* src, int n);                                  \
    void FillPairDouble(double* dst, double a, double b, int n);                             \
    void ScaleDouble(double* dst, const double* src, double g, int n);                       \
    void AddDouble(double* dst, const double* src, int n);                                   \
    void AddScaledDouble(double* dst, const double* src, double g, int n);                   \
    void ScaleStereoDouble(double* dst, const double* src, double gL, double gR, int n);     \
    void AddScaledStereoDouble(double* dst, const double* src, double gL, double gR, int n); \
    void PanMonoToStereoDouble(double* dst, const double* src, double gL, double gR, int n); \
    void AddPanMonoToStereoDouble(double* dst, const double* src, double gL, double gR, int n); \
    }

// 128-bit bodies (the x86-64 baseline) and 256-bit ones (only called when UseAvx2Bodies()).
TALVO_BLOCK_BODIES(block_sse)
TALVO_BLOCK_BODIES(block_avx2)
