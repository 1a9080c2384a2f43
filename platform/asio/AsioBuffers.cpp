/*
 * Carves one zeroed allocation into two halves per channel, so that a driver can hand its host raw
 * pointers that stay put until Dispose. Create checks the whole request, then records the channels
 * in request order; Has and Output search those records up to m_count. Once the block is freed,
 * pointers copied into the caller's records dangle.
 */
#include "platform/asio/AsioBuffers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace talvo::asio {

void CopyTerminated(char* to, size_t size, std::string_view from) {
    if (to == nullptr || size == 0) return;
    // One byte is kept for the terminator: a 32-byte field takes at most 31 characters.
    const size_t n = std::min(size - 1, from.size());
    std::memcpy(to, from.data(), n);
    to[n] = 0;
}

int SampleBytes(SampleType type) {
    switch (type) {
    case SampleType::Int16MSB:
    case SampleType::Int16LSB: return 2;
    case SampleType::Int24MSB:
    case SampleType::Int24LSB: return 3;
    case SampleType::Int32MSB:
    case SampleType::Float32MSB:
    case SampleType::Int32LSB:
    case SampleType::Float32LSB:
    case SampleType::Int32LSB16:
    case SampleType::Int32LSB18:
    case SampleType::Int32LSB20:
    case SampleType::Int32LSB24: return 4;
    case SampleType::Float64MSB:
    case SampleType::Float64LSB: return 8;
    }
    return 0;
}

AsioError AsioBuffers::Create(AsioBufferInfo* infos, int32_t count, int32_t frames, int32_t inputs, int32_t outputs,
                              int sampleBytes) {
    if (infos == nullptr || count <= 0 || count > kMaxChannels || frames <= 0 || sampleBytes <= 0)
        return ASE_InvalidParameter;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t limit = infos[i].isInput ? inputs : outputs;
        if (infos[i].channelNum < 0 || infos[i].channelNum >= limit) return ASE_InvalidParameter;
        // Directions are compared as truth values, so isInput 1 and 2 clash on the same number,
        // while input 0 and output 0 may stand together.
        for (int32_t j = 0; j < i; ++j)
            if ((infos[j].isInput != 0) == (infos[i].isInput != 0) && infos[j].channelNum == infos[i].channelNum)
                return ASE_InvalidParameter;
    }
    // A request refused above leaves the old buffers intact; from here on they are gone, even if
    // the allocation fails.
    Dispose();
    const size_t half = static_cast<size_t>(frames) * static_cast<size_t>(sampleBytes);
    m_block.reset(new (std::nothrow) unsigned char[half * 2 * static_cast<size_t>(count)]());
    if (!m_block) return ASE_NoMemory;
    for (int32_t i = 0; i < count; ++i) {
        Channel& c = m_channels[i];
        c.input = infos[i].isInput != 0;
        c.number = infos[i].channelNum;
        for (int h = 0; h < 2; ++h) {
            // With 256 frames of 4 bytes, half is 1024, so record 1 gets offsets 2048 and 3072.
            c.half[h] = m_block.get() + (static_cast<size_t>(i) * 2 + static_cast<size_t>(h)) * half;
            infos[i].buffers[h] = c.half[h];
        }
    }
    m_count = count;
    m_frames = frames;
    return ASE_OK;
}

void AsioBuffers::Dispose() {
    m_count = 0;
    m_frames = 0;
    for (Channel& c : m_channels) c = Channel{};
    m_block.reset();
}

bool AsioBuffers::Has(bool input, int32_t number) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (m_channels[i].input == input && m_channels[i].number == number) return true;
    return false;
}

// The result points into m_channels; after Dispose that record's halves read null.
const AsioBuffers::Channel* AsioBuffers::Output(int32_t number) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (!m_channels[i].input && m_channels[i].number == number) return &m_channels[i];
    return nullptr;
}

}  // namespace talvo::asio
