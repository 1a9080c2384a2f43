/*
 * Decides whether a driver channel can carry a wave format, sets the driver's sample rate and
 * exits an initialised driver, with its driver calls going through IAsioDriverCalls. The format
 * check asks for the channel's description first, then the rate, and last matches the sample type
 * in AsioSampleTypeFits. No state is kept between calls.
 */
#include "audio/engine/drivers/AsioDriverHelpers.h"

#include <cmath>

#include "audio/engine/EngineError.h"

using namespace talvo::asio;

bool AsioSampleTypeFits(DWORD type, WORD bits, WORD align) {
    switch (type) {
    case 0: case 1: case 2: case 3: case 4:    // big-endian
    case 8: case 9: case 10: case 11:          // big-endian in 32-bit containers
    case 19: case 20:                          // float
        return false;
    case 16: return bits == 16;
    // A stereo frame of packed 24-bit samples is 6 bytes and passes; 24 bits in an 8-byte frame
    // fails, as 8 % 3 is 2.
    case 17: return bits == 24 && align % 3 == 0;
    case 18: return bits == 32 && align % 4 == 0;
    case 24: return bits == 16 && align % 4 == 0;
    case 25: case 26: case 27: return bits > 16 && align % 4 == 0;
    default: return true;  // codes the table does not know are left to the driver
    }
}

HRESULT CheckAsioChannelFormat(IAsioDriverCalls& driver, const WAVEFORMATEX* format, LONG channel, BYTE input) {
    if (!format) return EngineFail(E_FAIL);
    AsioChannelInfo info{};
    info.channel = channel;
    info.isInput = int32_t(input);
    if (driver.GetChannelInfo(&info) != ASE_OK) return EngineFail(E_FAIL);
    if (driver.CanSampleRate(double(DWORD(format->nSamplesPerSec))) != ASE_OK) return kAsioFormatRefused;
    const DWORD type = DWORD(int32_t(info.type));
    return AsioSampleTypeFits(type, format->wBitsPerSample, format->nBlockAlign) ? S_OK : kAsioFormatRefused;
}

AsioError ApplyAsioSampleRate(IAsioDriverCalls& driver, double rate) {
    const AsioError first = driver.SetSampleRate(rate);
    if (first != kAsioInvalidMode) return first;
    // 0.0 selects the external clock, whose answer tells nothing; the rate read back does.
    driver.SetSampleRate(0.0);
    double running = 0.0;
    if (driver.GetSampleRate(&running) != ASE_OK) return kAsioInvalidMode;
    // Within half a hertz counts as equal: asked for 44100, a clock at 44099.9 passes and one at
    // 48000 does not.
    return std::fabs(running - rate) < 0.5 ? ASE_OK : kAsioInvalidMode;
}

DWORD ExitAsioDriver(IAsioDriverCalls& driver, LONG* initialised) {
    if (!initialised || *initialised == 0) return 1;
    driver.Exit();
    *initialised = 0;
    return 0;
}
