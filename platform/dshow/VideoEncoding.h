// What the AVI writer, the video compressors and the DV filters share of setting up a picture
// encoder of the media libraries: the codec of each of the writer's codecs, how key frames and
// quality reach it, and the DV standards. Included by the media sources only.
#pragma once

#include <cmath>

#include "platform/dshow/AvCalls.h"

#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/win/Types.h"

inline AVCodecID AviCodecId(LONG codec) {
    return codec == 1 ? AV_CODEC_ID_MJPEG : codec == 2 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_FFV1;
}

// Decoded pictures are 4:2:0 at their source in the common case: FFV1 keeps what they hold.
inline AVPixelFormat EncoderPixelFormat(AVCodecID id) { return id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P; }

// Key frames every keyFrames frames (not positive: the codec's own), quality 0.0 (smallest) to
// 1.0 (best) or negative for the codec's own; lossless FFV1 has no quality.
inline void ApplyEncoderChoices(AVCodecContext* encoder, AVCodecID id, LONG keyFrames, double quality) {
    if (keyFrames > 0) encoder->gop_size = keyFrames;
    encoder->thread_count = 0;  // as many as the codec can use
    if (quality >= 0.0 && id != AV_CODEC_ID_FFV1) {
        // Quantiser 31 (smallest) to 2 (best).
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = int(FF_QP2LAMBDA * (31.0 - 29.0 * quality) + 0.5);
    }
}

// A fixed quantiser is read from each picture.
inline void MarkPictureQuality(const AVCodecContext* encoder, AVFrame* picture) {
    if (encoder->flags & AV_CODEC_FLAG_QSCALE) picture->quality = encoder->global_quality;
}

// The frame number of a picture starting at start; two pictures at one frame time: the later
// takes the next frame's place. next is the number after it.
inline LONGLONG FramePlace(REFERENCE_TIME start, REFERENCE_TIME frameTime, LONGLONG* next) {
    LONGLONG pts = (start + frameTime / 2) / frameTime;
    if (pts < *next) pts = *next;
    *next = pts + 1;
    return pts;
}

// A DV standard: its picture, frame time, stored pixels, picture aspect and sound rates.
struct DvStandard {
    LONG width, height;
    AVRational frameTime;
    AVPixelFormat pixels;
    AVRational aspect;
    LONG rates[3];  // the sound's sample rates; 0: none
};

// PAL and NTSC as DV codes them.
inline const DvStandard kDvStandards[] = {
    {720, 576, {1, 25}, AV_PIX_FMT_YUV420P, {16, 15}, {48000, 44100, 32000}},
    {720, 480, {1001, 30000}, AV_PIX_FMT_YUV411P, {8, 9}, {48000, 32000, 0}},
};

// The standard of the picture size whose frame time is within a hundredth of the source's.
inline const DvStandard* FindDvStandard(LONG width, LONG height, REFERENCE_TIME frameTime) {
    for (const DvStandard& s : kDvStandards) {
        const double expected = 10000000.0 * s.frameTime.num / s.frameTime.den;
        if (s.width == width && s.height == height && std::fabs(double(frameTime) - expected) <= expected / 100.0) return &s;
    }
    return nullptr;
}

// An RGB picture sample, width x height of bits (bottom-up or not), scaled into the encoder's
// frame at its place and handed to the encoder.
struct PictureSource {
    LONG width = 0, height = 0;
    WORD bits = 24;
    bool bottomUp = true;
    REFERENCE_TIME frameTime = 400000;
    LONGLONG nextFrame = 0;
};
inline HRESULT EncodePicture(IMediaSample* sample, PictureSource& from, SwsContext* scaler, AVFrame* frame, AVCodecContext* encoder) {
    BYTE* bits = nullptr;
    if (FAILED(sample->GetPointer(&bits)) || !bits) return E_POINTER;
    const LONG stride = DibStride(from.width, from.bits);
    if (sample->GetActualDataLength() < LONGLONG(stride) * from.height) return VFW_E_INVALIDMEDIATYPE;
    REFERENCE_TIME start = 0, end = 0;
    if (FAILED(sample->GetTime(&start, &end))) start = from.nextFrame * from.frameTime;
    if (av_frame_make_writable(frame) < 0) return E_OUTOFMEMORY;
    // A bottom-up DIB is read from its last row up.
    const uint8_t* src[1] = {from.bottomUp ? bits + size_t(stride) * size_t(from.height - 1) : bits};
    const int srcStride[1] = {from.bottomUp ? -stride : stride};
    sws_scale(scaler, src, srcStride, 0, from.height, frame->data, frame->linesize);
    frame->pts = FramePlace(start, from.frameTime, &from.nextFrame);
    MarkPictureQuality(encoder, frame);
    return avcodec_send_frame(encoder, frame) < 0 ? E_FAIL : S_OK;
}
