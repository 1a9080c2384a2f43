/*
 * Stands in for a wave file factory when none is available: each open fails with AUDERR_WAVE_OPEN,
 * and the first one also logs why.
 */
#include <atomic>

#include "audio/engine/EngineError.h"
#include "audio/files/Interfaces.h"
#include "audio/files/WaveFormat.h"
#include "foundation/DebugLog.h"

namespace {

class CAbsentWaveFileFactory final : public IWaveFileFactory {
public:
    HRESULT OpenWaveFile(LPCWSTR, DWORD, DWORD, LONG, IFile** file) override {
        if (file) *file = nullptr;
        // The atomic exchange returns the previous value, so only one caller sees false and logs,
        // even when several threads open files at once.
        if (!m_logged.exchange(true))
            LogClientPrintf(g_audioEngineLog.GetClient(), 1, "%hs", "wave file objects absent: files cannot be opened");
        return EngineFail(AUDERR_WAVE_OPEN);
    }

private:
    std::atomic<bool> m_logged{false};
};

}  // namespace

IWaveFileFactory& AbsentWaveFileFactory() {
    // One instance serves the whole process, so the message appears once per run, not once per
    // user.
    static CAbsentWaveFileFactory absent;
    return absent;
}

DEFINE_GUID_VALUE(IID_IFile, 0xF7FDEB63, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
DEFINE_GUID_VALUE(IID_IFileSys, 0xF7FDEB62, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
DEFINE_GUID_VALUE(GUID_DosFileSys, 0xF7FDEB6B, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
