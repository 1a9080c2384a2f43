// The parts of the engine root that the settings object calls: the device set's reconfiguration,
// the render engine's mix threads, the "Aud" section object and the wave profiler. The root hands
// its parts to the settings object; those not built yet answer through the absent parts.
#pragma once

#include <atomic>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

class CAudConfig;

// What a profiler run came to: an error, a cancel or a question nobody saw; a run that went
// through; a No to its question.
enum : int { kProfilerNotDone = 0, kProfilerDone = 1, kProfilerDeclined = 2 };

struct IAudEngineParts {
    // Applies changed settings to the open devices (format, buffers, devices in use).
    virtual HRESULT ReconfigureDevices() = 0;
    // Creates or deletes the render engine's mix scheduler; S_FALSE when there is no render
    // engine (before the root made one), which leaves only the setting changed.
    virtual HRESULT EnableMixThreads(BOOL flag) = 0;
    // The "Aud" section object and its exchange with AUD.INI (1, or 0 on failure).
    virtual CAudConfig& GetAudConfig() = 0;
    virtual int ExchangeAudConfig(BOOL save) = 0;
    // askAtStart: the automatic run's long question (no parent); else the short one. One of
    // the answers below.
    virtual int RunWaveProfiler(BOOL askAtStart, HWND parent) = 0;

protected:
    ~IAudEngineParts() = default;
};

// The parts as far as they are built: the "Aud" object it is given; the device set's
// reconfiguration, the render engine and the wave profiler are absent (E_NOTIMPL in the engine's
// last error word, no render engine, a profiler run that fails), each logged once.
class CAbsentEngineParts final : public IAudEngineParts {
public:
    explicit CAbsentEngineParts(CAudConfig& aud) : m_aud(aud) {}
    HRESULT ReconfigureDevices() override;
    HRESULT EnableMixThreads(BOOL flag) override;
    CAudConfig& GetAudConfig() override { return m_aud; }
    int ExchangeAudConfig(BOOL save) override;
    int RunWaveProfiler(BOOL askAtStart, HWND parent) override;

private:
    CAudConfig& m_aud;
    std::atomic<bool> m_reconfigureLogged{false}, m_renderLogged{false}, m_profilerLogged{false};
};
