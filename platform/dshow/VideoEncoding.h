// What the AVI writer and the video compressors share of setting up a picture encoder of the
// media libraries: the codec of each of the writer's codecs and how key frames and quality
// reach it. Included by the media sources only.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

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
