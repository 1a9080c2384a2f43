// Checks and settings the ASIO core makes on the loaded driver when it opens a device port: does
// a channel carry a wave format at its rate, set the rate (or follow the driver's external
// clock when that runs at the same rate), and shut the driver down.
#pragma once

#include "platform/asio/AsioHost.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Types.h"

// The driver runs on an external clock and cannot take a rate (what the simulated driver answers
// when it has no clock of its own), and the code of a driver that has no clock at all.
inline constexpr talvo::asio::AsioError kAsioInvalidMode = -997;
inline constexpr talvo::asio::AsioError kAsioNoClockSource = -995;

// The host calls the helpers make, so that a test can script the driver's answers.
class IAsioDriverCalls {
public:
    virtual talvo::asio::AsioError GetChannelInfo(talvo::asio::AsioChannelInfo* info) = 0;
    virtual talvo::asio::AsioError CanSampleRate(double rate) = 0;
    virtual talvo::asio::AsioError SetSampleRate(double rate) = 0;
    virtual talvo::asio::AsioError GetSampleRate(double* rate) = 0;
    virtual talvo::asio::AsioError Exit() = 0;

protected:
    ~IAsioDriverCalls() = default;
};

// The calls as the host passes them to its loaded driver.
class CAsioHostCalls final : public IAsioDriverCalls {
public:
    explicit CAsioHostCalls(talvo::asio::AsioHost& host) : m_host(host) {}
    talvo::asio::AsioError GetChannelInfo(talvo::asio::AsioChannelInfo* info) override { return m_host.GetChannelInfo(info); }
    talvo::asio::AsioError CanSampleRate(double rate) override { return m_host.CanSampleRate(rate); }
    talvo::asio::AsioError SetSampleRate(double rate) override { return m_host.SetSampleRate(rate); }
    talvo::asio::AsioError GetSampleRate(double* rate) override { return m_host.GetSampleRate(rate); }
    talvo::asio::AsioError Exit() override { return m_host.Exit(); }

private:
    talvo::asio::AsioHost& m_host;
};

// The unsupported-format code of the wave devices (32) in the engine's facility.
inline constexpr HRESULT kAsioFormatRefused = HRESULT(0x8CA00020);

// S_OK when the channel can carry the format at its rate; kAsioFormatRefused when the driver
// refuses the rate or the channel's sample type does not fit; E_FAIL (also left in the engine's
// last-error word) when the channel cannot be described or the format is null.
HRESULT CheckAsioChannelFormat(IAsioDriverCalls& driver, const WAVEFORMATEX* format, LONG channel, BYTE input);
// Whether a channel of that sample type code carries a format of these bits and block align.
bool AsioSampleTypeFits(DWORD type, WORD bitsPerSample, WORD blockAlign);

// ASE_OK when the driver runs at the rate: set directly, or on its external clock when the
// driver refuses rates there and the clock's rate, read back, is the one asked for. A clock at
// another rate gives kAsioInvalidMode (the device would play at the wrong speed); any other
// refusal is returned as the driver gave it.
talvo::asio::AsioError ApplyAsioSampleRate(IAsioDriverCalls& driver, double rate);

// 0 after shutting an initialised driver down (the flag is cleared); 1 when *initialised is zero,
// in which case nothing is called.
DWORD ExitAsioDriver(IAsioDriverCalls& driver, LONG* initialised);
