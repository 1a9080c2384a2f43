// The media libraries' calls, through a table filled when the first of them is made: a run that
// reads or writes no media file never loads those libraries (and the many they bring). Included
// by the media sources after every other header, as the last: past it each call's name stands for
// its entry in the table.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/win/SystemLibrary.h"

#define TALVO_AV_CALLS(X) \
    X(av_channel_layout_copy) \
    X(av_channel_layout_default) \
    X(av_channel_layout_from_mask) \
    X(av_dict_copy) \
    X(av_dict_count) \
    X(av_dict_free) \
    X(av_dict_parse_string) \
    X(av_dict_set) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_make_writable) \
    X(av_frame_unref) \
    X(av_freep) \
    X(av_get_bits_per_pixel) \
    X(av_get_packed_sample_fmt) \
    X(av_interleaved_write_frame) \
    X(av_log_set_level) \
    X(av_malloc) \
    X(av_mallocz) \
    X(av_new_packet) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_get_side_data) \
    X(av_packet_new_side_data) \
    X(av_packet_rescale_ts) \
    X(av_packet_unref) \
    X(av_pix_fmt_desc_get) \
    X(av_read_frame) \
    X(av_reduce) \
    X(av_rescale) \
    X(av_rescale_q) \
    X(av_rescale_q_rnd) \
    X(av_rescale_rnd) \
    X(av_sample_fmt_is_planar) \
    X(av_seek_frame) \
    X(av_strdup) \
    X(av_write_trailer) \
    X(avcodec_alloc_context3) \
    X(avcodec_descriptor_get) \
    X(avcodec_find_decoder) \
    X(avcodec_find_encoder) \
    X(avcodec_flush_buffers) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_alloc) \
    X(avcodec_parameters_copy) \
    X(avcodec_parameters_free) \
    X(avcodec_parameters_from_context) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(avcodec_send_packet) \
    X(avformat_alloc_output_context2) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_free_context) \
    X(avformat_new_stream) \
    X(avformat_open_input) \
    X(avformat_seek_file) \
    X(avformat_write_header) \
    X(avio_alloc_context) \
    X(avio_closep) \
    X(avio_context_free) \
    X(avio_flush) \
    X(avio_open) \
    X(sws_freeContext) \
    X(sws_getCachedContext) \
    X(sws_getContext) \
    X(sws_scale)

namespace talvo::media {

struct AvCalls {
    TALVO_AV_CALLS(TALVO_CALL_MEMBER)
};

// The table, the libraries loaded at the first call. Where they cannot be, the reason is said
// once and every call answers as the library does when it has nothing to give (a null object,
// an error code), so each caller's own failure path runs.
const AvCalls& Av();

}  // namespace talvo::media

// The table's own source names the calls themselves.
#ifndef TALVO_AV_TABLE_ONLY
#define TALVO_AV_CALL(name) (::talvo::media::Av().name)
// From here on a plain call goes through Av(), whose local static is initialised once even when
// several threads make the first call together. The name inside the expansion is not expanded
// again, so it reaches the member of that name. These are object-like macros and replace the bare
// word wherever it appears, including in declarations of headers included later.
#define av_channel_layout_copy TALVO_AV_CALL(av_channel_layout_copy)
#define av_channel_layout_default TALVO_AV_CALL(av_channel_layout_default)
#define av_channel_layout_from_mask TALVO_AV_CALL(av_channel_layout_from_mask)
#define av_dict_copy TALVO_AV_CALL(av_dict_copy)
// Without the libraries this answers a negative number, so a test for a count above zero reads as
// no entries.
#define av_dict_count TALVO_AV_CALL(av_dict_count)
#define av_dict_free TALVO_AV_CALL(av_dict_free)
#define av_dict_parse_string TALVO_AV_CALL(av_dict_parse_string)
#define av_dict_set TALVO_AV_CALL(av_dict_set)
#define av_frame_alloc TALVO_AV_CALL(av_frame_alloc)
#define av_frame_free TALVO_AV_CALL(av_frame_free)
#define av_frame_get_buffer TALVO_AV_CALL(av_frame_get_buffer)
#define av_frame_make_writable TALVO_AV_CALL(av_frame_make_writable)
#define av_frame_unref TALVO_AV_CALL(av_frame_unref)
#define av_freep TALVO_AV_CALL(av_freep)
#define av_get_bits_per_pixel TALVO_AV_CALL(av_get_bits_per_pixel)
#define av_get_packed_sample_fmt TALVO_AV_CALL(av_get_packed_sample_fmt)
#define av_interleaved_write_frame TALVO_AV_CALL(av_interleaved_write_frame)
#define av_log_set_level TALVO_AV_CALL(av_log_set_level)
#define av_malloc TALVO_AV_CALL(av_malloc)
#define av_mallocz TALVO_AV_CALL(av_mallocz)
#define av_new_packet TALVO_AV_CALL(av_new_packet)
#define av_packet_alloc TALVO_AV_CALL(av_packet_alloc)
#define av_packet_free TALVO_AV_CALL(av_packet_free)
#define av_packet_get_side_data TALVO_AV_CALL(av_packet_get_side_data)
#define av_packet_new_side_data TALVO_AV_CALL(av_packet_new_side_data)
#define av_packet_rescale_ts TALVO_AV_CALL(av_packet_rescale_ts)
#define av_packet_unref TALVO_AV_CALL(av_packet_unref)
#define av_pix_fmt_desc_get TALVO_AV_CALL(av_pix_fmt_desc_get)
#define av_read_frame TALVO_AV_CALL(av_read_frame)
#define av_reduce TALVO_AV_CALL(av_reduce)
// The arithmetic helpers come from the library too. Their absent answer is a negative error number
// that looks like an ordinary result, so callers need to have failed earlier, at an allocation or
// an open.
#define av_rescale TALVO_AV_CALL(av_rescale)
#define av_rescale_q TALVO_AV_CALL(av_rescale_q)
#define av_rescale_q_rnd TALVO_AV_CALL(av_rescale_q_rnd)
#define av_rescale_rnd TALVO_AV_CALL(av_rescale_rnd)
#define av_sample_fmt_is_planar TALVO_AV_CALL(av_sample_fmt_is_planar)
#define av_seek_frame TALVO_AV_CALL(av_seek_frame)
#define av_strdup TALVO_AV_CALL(av_strdup)
#define av_write_trailer TALVO_AV_CALL(av_write_trailer)
#define avcodec_alloc_context3 TALVO_AV_CALL(avcodec_alloc_context3)
#define avcodec_descriptor_get TALVO_AV_CALL(avcodec_descriptor_get)
#define avcodec_find_decoder TALVO_AV_CALL(avcodec_find_decoder)
// The absent answer is null, the same as for a codec the library was built without.
// AviVideoCodecAvailable and AviAudioCodecAvailable therefore report FALSE in both cases.
#define avcodec_find_encoder TALVO_AV_CALL(avcodec_find_encoder)
#define avcodec_flush_buffers TALVO_AV_CALL(avcodec_flush_buffers)
// Calls that return nothing do nothing when absent, so clean-up code can run unconditionally on
// pointers that were never filled.
#define avcodec_free_context TALVO_AV_CALL(avcodec_free_context)
#define avcodec_open2 TALVO_AV_CALL(avcodec_open2)
#define avcodec_parameters_alloc TALVO_AV_CALL(avcodec_parameters_alloc)
#define avcodec_parameters_copy TALVO_AV_CALL(avcodec_parameters_copy)
#define avcodec_parameters_free TALVO_AV_CALL(avcodec_parameters_free)
#define avcodec_parameters_from_context TALVO_AV_CALL(avcodec_parameters_from_context)
#define avcodec_parameters_to_context TALVO_AV_CALL(avcodec_parameters_to_context)
#define avcodec_receive_frame TALVO_AV_CALL(avcodec_receive_frame)
#define avcodec_receive_packet TALVO_AV_CALL(avcodec_receive_packet)
#define avcodec_send_frame TALVO_AV_CALL(avcodec_send_frame)
#define avcodec_send_packet TALVO_AV_CALL(avcodec_send_packet)
// The absent answer is negative and leaves the caller's pointer untouched, so that pointer must
// start out null, as the file writer's m_format does.
#define avformat_alloc_output_context2 TALVO_AV_CALL(avformat_alloc_output_context2)
#define avformat_close_input TALVO_AV_CALL(avformat_close_input)
#define avformat_find_stream_info TALVO_AV_CALL(avformat_find_stream_info)
#define avformat_free_context TALVO_AV_CALL(avformat_free_context)
#define avformat_new_stream TALVO_AV_CALL(avformat_new_stream)
#define avformat_open_input TALVO_AV_CALL(avformat_open_input)
#define avformat_seek_file TALVO_AV_CALL(avformat_seek_file)
#define avformat_write_header TALVO_AV_CALL(avformat_write_header)
#define avio_alloc_context TALVO_AV_CALL(avio_alloc_context)
#define avio_closep TALVO_AV_CALL(avio_closep)
#define avio_context_free TALVO_AV_CALL(avio_context_free)
#define avio_flush TALVO_AV_CALL(avio_flush)
#define avio_open TALVO_AV_CALL(avio_open)
#define sws_freeContext TALVO_AV_CALL(sws_freeContext)
#define sws_getCachedContext TALVO_AV_CALL(sws_getCachedContext)
#define sws_getContext TALVO_AV_CALL(sws_getContext)
#define sws_scale TALVO_AV_CALL(sws_scale)
#endif
