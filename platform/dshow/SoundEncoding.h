// What the media file writers and the audio compressors share of compressing sound with the media
// libraries: an encoder that gathers interleaved 16-bit PCM or 32-bit float frames into whole
// codec frames, in the sample format the codec takes, and hands on each packet; and the wave
// format tags of the compressed sounds an AVI file keeps. Included by the media sources only.
#pragma once

#include <functional>
#include <vector>

#include "platform/dshow/AvCalls.h"

#include "platform/dshow/MediaType.h"
#include "platform/win/Types.h"

// {tag-0000-0010-8000-00AA00389B71}: the media subtype of a wave format tag or a picture's
// four-character code.
inline GUID MediaSubtypeOfTag(DWORD tag) { return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }

// The media libraries' codec of an AVI audio codec (AviAudioCodec, platform/dshow/AudioCompressor.h);
// AV_CODEC_ID_NONE for another number.
AVCodecID AviAudioCodecId(LONG codec);

class CSoundEncoder {
public:
    CSoundEncoder() = default;
    CSoundEncoder(const CSoundEncoder&) = delete;
    CSoundEncoder& operator=(const CSoundEncoder&) = delete;
    ~CSoundEncoder() { Close(); }

    // bitRate 0: the codec's own. VFW_E_NO_ACCEPTABLE_TYPES without the encoder,
    // VFW_E_TYPE_NOT_ACCEPTED when it refuses the rate, channels or bit rate.
    HRESULT Open(AVCodecID id, LONG rate, WORD channels, LONGLONG bitRate, bool globalHeader);
    void Close();
    bool IsOpen() const { return m_encoder != nullptr; }
    const AVCodecContext* Context() const { return m_encoder; }

    // Each packet the codec gives, its times in samples from the first frame added.
    using PacketSink = std::function<HRESULT(AVPacket*)>;
    // frames interleaved frames of 16-bit PCM, or of 32-bit float when isFloat.
    HRESULT Add(const BYTE* bits, size_t frames, bool isFloat, const PacketSink& take);
    // What is gathered, padded with silence to a whole frame, and what the codec holds back.
    HRESULT Finish(const PacketSink& take);

private:
    HRESULT EncodeGathered(bool last, const PacketSink& take);
    HRESULT Drain(const PacketSink& take);

    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_frameSize = 0;
    WORD m_channels = 0;
    LONGLONG m_written = 0;
    std::vector<float> m_gathered;  // sound not yet a whole codec frame
};
