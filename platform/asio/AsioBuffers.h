// The double buffers a driver hands out from CreateBuffers: one block for every channel asked
// for, two halves each, fixed until disposed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/asio/Asio.h"

namespace talvo::asio {

// Copies as much of the text as fits, always terminated (names of drivers and channels).
void CopyTerminated(char* to, size_t size, std::string_view from);

class AsioBuffers {
public:
    static constexpr int32_t kMaxChannels = 256;

    struct Channel {
        bool input = false;
        int32_t number = 0;
        void* half[2] = {nullptr, nullptr};
    };

    // Checks every record against the driver's channel counts (a channel asked for twice, or one
    // the driver has not, is ASE_InvalidParameter), then fills the records' halves with zeroed
    // buffers of 'frames' samples of 'sampleBytes' bytes.
    AsioError Create(AsioBufferInfo* infos, int32_t count, int32_t frames, int32_t inputs, int32_t outputs,
                     int sampleBytes);
    void Dispose();

    bool Created() const { return m_count > 0; }
    int32_t Count() const { return m_count; }
    int32_t Frames() const { return m_frames; }
    const Channel& At(int32_t i) const { return m_channels[i]; }
    // Buffers were made for that channel.
    bool Has(bool input, int32_t number) const;
    // The output channel of that number, or null.
    const Channel* Output(int32_t number) const;

private:
    std::unique_ptr<unsigned char[]> m_block;
    Channel m_channels[kMaxChannels];
    int32_t m_count = 0;
    int32_t m_frames = 0;
};

}  // namespace talvo::asio
