/*
 * Turns interleaved PCM or float sound into codec packets through libavcodec. Open sets up the
 * encoder, one reusable frame and one reusable packet. Add converts its input to floats in
 * m_gathered, and EncodeGathered cuts that into codec frames, sends each and lets Drain hand the
 * resulting packets to the caller's sink. Finish pads the rest and flushes the codec, after which
 * the encoder must be opened again before more sound is added.
 */
#include "platform/dshow/SoundEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/dshow/AvCalls.h"

#include "platform/dshow/Filter.h"

namespace {

// The first of the codec's sample formats this encoder can fill.
AVSampleFormat ChooseSampleFormat(const AVCodec* codec) {
    // A codec that lists no formats is tried with planar float; avcodec_open2 still has the last
    // word.
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        switch (*f) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P: return *f;
        default: break;
        }
    return AV_SAMPLE_FMT_NONE;
}

// Scales a sample of -1 to 1 to a signed integer and clamps it. With scale 32768, 0.5 gives 16384,
// -1.0 gives -32768, and 1.0 gives 32768, which is clamped to 32767 instead of wrapping.
template <typename T>
T Quantised(float v, double scale) {
    const double s = std::lround(double(v) * scale);
    return T(std::clamp(s, -scale, scale - 1.0));
}

// One sample into the frame's place for channel c, frame f.
void Store(AVFrame* frame, int channels, int c, size_t f, float v) {
    const auto format = AVSampleFormat(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    uint8_t* base = frame->extended_data[planar ? c : 0];
    // Planar formats keep each channel in a plane of its own; packed ones interleave all in plane
    // 0. In packed stereo, frame 3 of channel 1 is at 3 * 2 + 1 = 7.
    const size_t at = planar ? f : f * size_t(channels) + size_t(c);
    // Asking for the packed twin lets one case serve both layouts. What remains for the default is
    // float, since ChooseSampleFormat admits no other kind.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(base)[at] = Quantised<int16_t>(v, 32768.0); break;
    case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(base)[at] = Quantised<int32_t>(v, 2147483648.0); break;
    default: reinterpret_cast<float*>(base)[at] = v; break;
    }
}

}  // namespace

HRESULT CSoundEncoder::Open(AVCodecID id, LONG rate, WORD channels, LONGLONG bitRate, bool globalHeader) {
    Close();
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return VFW_E_NO_ACCEPTABLE_TYPES;
    const AVSampleFormat format = ChooseSampleFormat(codec);
    if (format == AV_SAMPLE_FMT_NONE || rate <= 0 || channels == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    m_encoder = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_encoder || !m_frame || !m_packet) {
        Close();
        return E_OUTOFMEMORY;
    }
    m_encoder->sample_fmt = format;
    m_encoder->sample_rate = rate;
    av_channel_layout_default(&m_encoder->ch_layout, channels);
    if (bitRate > 0) m_encoder->bit_rate = bitRate;
    // One tick is one sample, so the frame's pts can simply count samples.
    m_encoder->time_base = AVRational{1, rate};
    // Containers that keep codec headers apart from the packets need them in the context's
    // extradata.
    if (globalHeader) m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_encoder, codec, nullptr) < 0) {
        Close();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_channels = channels;
    // A codec that accepts any frame length reports 0 and is fed 1024 samples per channel at a
    // time.
    m_frameSize = m_encoder->frame_size > 0 ? m_encoder->frame_size : 1024;
    m_frame->format = format;
    m_frame->nb_samples = m_frameSize;
    m_frame->sample_rate = rate;
    // av_frame_get_buffer sizes the buffers from the format, sample count and layout, so these
    // must be set first.
    if (av_channel_layout_copy(&m_frame->ch_layout, &m_encoder->ch_layout) < 0 || av_frame_get_buffer(m_frame, 0) < 0) {
        Close();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CSoundEncoder::Close() {
    // The three free functions accept a null object and null the pointer, so Close works on a
    // half-opened encoder and when called twice.
    avcodec_free_context(&m_encoder);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    m_gathered.clear();
    m_written = 0;
    m_frameSize = 0;
    m_channels = 0;
}

HRESULT CSoundEncoder::Add(const BYTE* bits, size_t frames, bool isFloat, const PacketSink& take) {
    if (!m_encoder) return E_UNEXPECTED;
    const size_t at = m_gathered.size();
    m_gathered.resize(at + frames * m_channels);
    // The input is copied bytewise because bits need not be aligned. Dividing by 32768 mirrors
    // Quantised, so 16-bit input returns unchanged for a 16-bit codec: 16384 becomes 0.5 and 16384
    // again.
    for (size_t i = 0; i < frames * m_channels; ++i) {
        if (isFloat) {
            std::memcpy(&m_gathered[at + i], bits + 4 * i, 4);
        } else {
            int16_t v = 0;
            std::memcpy(&v, bits + 2 * i, 2);
            m_gathered[at + i] = float(v) / 32768.0f;
        }
    }
    return EncodeGathered(false, take);
}

HRESULT CSoundEncoder::Finish(const PacketSink& take) {
    if (!m_encoder) return E_UNEXPECTED;
    return EncodeGathered(true, take);
}

// Counts floats, not frames. With 1024-sample stereo frames step is 2048: 2500 gathered frames are
// 5000 floats, two rounds use 4096, and 904 floats (452 frames) wait for the next Add. When last
// is set, a third round sends those 452 followed by 572 silent ones.
HRESULT CSoundEncoder::EncodeGathered(bool last, const PacketSink& take) {
    const size_t step = size_t(m_frameSize) * m_channels;
    size_t used = 0;
    while (m_gathered.size() - used >= step || (last && m_gathered.size() > used)) {
        // The codec may still refer to the buffer of the previous frame; this gives the frame a
        // fresh one in that case.
        if (av_frame_make_writable(m_frame) < 0) return E_OUTOFMEMORY;
        const size_t have = std::min(step, m_gathered.size() - used) / m_channels;
        for (int c = 0; c < m_channels; ++c)
            for (size_t f = 0; f < size_t(m_frameSize); ++f)
                Store(m_frame, m_channels, c, f, f < have ? m_gathered[used + f * m_channels + size_t(c)] : 0.0f);
        used += have * m_channels;
        m_frame->pts = m_written;
        m_written += m_frameSize;
        if (avcodec_send_frame(m_encoder, m_frame) < 0) return E_FAIL;
        // Emptying the codec after each frame keeps it ready to accept the next.
        const HRESULT hr = Drain(take);
        if (FAILED(hr)) return hr;
    }
    m_gathered.erase(m_gathered.begin(), m_gathered.begin() + std::ptrdiff_t(used));
    if (!last) return S_OK;
    // A null frame starts the flush: the codec gives up its delayed packets and then reports the
    // end.
    if (avcodec_send_frame(m_encoder, nullptr) < 0) return E_FAIL;
    return Drain(take);
}

HRESULT CSoundEncoder::Drain(const PacketSink& take) {
    for (;;) {
        const int r = avcodec_receive_packet(m_encoder, m_packet);
        // EAGAIN means the codec wants another frame, EOF that the flush is complete; both end the
        // drain normally.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
        if (r < 0) return E_FAIL;
        const HRESULT hr = take(m_packet);
        // The packet is emptied before the sink's result is looked at, so a failing sink leaks
        // nothing. A sink that wants the data later must take its own reference or copy.
        av_packet_unref(m_packet);
        if (FAILED(hr)) return hr;
    }
}
