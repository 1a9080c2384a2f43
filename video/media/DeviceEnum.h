// The system device enumerator: the devices of a category as monikers. The video compressor
// category lists the codecs the AVI writer compresses with that the media libraries have; each
// device's property bag holds its "FriendlyName" and its "CodecIndex" (the writer's codec), and
// the device binds to a new compressor filter of that codec (platform/dshow/VideoCompressor.h).
// The audio compressor category lists the sound codecs an AVI file keeps that the media libraries
// have, alike, their "CodecIndex" an AviAudioCodec (platform/dshow/AudioCompressor.h). Every other
// category has only the devices entered for it (none is attached here: a test enters the DV
// devices of the transmit category that it stands in for).
#pragma once

#include "video/media/GraphUtils.h"

// {33D9A761-90C8-11D0-BD43-00A0C911CE86}
inline constexpr CLSID CLSID_AudioCompressorCategory = {0x33D9A761, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

HRESULT CreateSystemDeviceEnum(ICreateDevEnum** devices);
// Registers the enumerator's class once; a class already registered (CO_E_OBJISREG) is kept.
HRESULT RegisterSystemDeviceEnum();
// Enters a device (referenced) into a category after its own; E_INVALIDARG for the compressor
// categories. RemoveCategoryDevice takes it out again (S_FALSE when it was not entered).
HRESULT EnterCategoryDevice(REFCLSID category, IMoniker* device);
HRESULT RemoveCategoryDevice(REFCLSID category, IMoniker* device);
// The writer's codec of a compressor device ("CodecIndex" of its property bag).
HRESULT ReadCompressorCodec(IMoniker* device, LONG* codec);
