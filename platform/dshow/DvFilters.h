// The filters of a DV output branch and the faces of a DV device. The "DV video encoder" takes
// RGB24 or RGB32 pictures of its standard's size and rate (PAL 720 x 576 at 25 frames a second,
// NTSC 720 x 480 at 29.97; NTSC until told otherwise through IDVEnc, while disconnected) and hands
// on one DV frame a picture (video, 'dvsd'). The "DV Mux" takes those frames and, on its second
// input, 16-bit stereo sound at a rate the standard takes, and hands on whole DV frames holding
// both (interleaved, 'dvsd'), sound padded with silence to the last picture. A DV device is a
// filter that takes such frames and answers IAMExtDevice and IAMExtTransport; none is attached
// here, so the devices of the transmit category are only those registered with the device
// enumerator (video/media/DeviceEnum.h).
#pragma once

#include "platform/dshow/FilterGraph.h"

// {CC58E280-8AA1-11D1-B3F1-00AA003761C5}
inline constexpr CLSID CLSID_SmartTee = {0xCC58E280, 0x8AA1, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
// {129D7E40-C10D-11D0-AFB9-00AA00B67A42}
inline constexpr CLSID CLSID_DVMux = {0x129D7E40, 0xC10D, 0x11D0, {0xAF, 0xB9, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
// {13AA3650-BB6F-11D0-AFB9-00AA00B67A42}
inline constexpr CLSID CLSID_DVVideoEnc = {0x13AA3650, 0xBB6F, 0x11D0, {0xAF, 0xB9, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
// {A799A801-A46D-11D0-A18C-00A02401DCD4}: the devices a DV stream can be sent to.
inline constexpr CLSID CLSID_TransmitCategory = {0xA799A801, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}};
// {73766169-0000-0010-8000-00AA00389B71} ("iavs")
inline constexpr GUID MEDIATYPE_Interleaved = {0x73766169, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {64737664-0000-0010-8000-00AA00389B71} ("dvsd")
inline constexpr GUID MEDIASUBTYPE_dvsd = {0x64737664, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// {B5730A90-1A2C-11CF-8C23-00AA006B6814}
inline constexpr IID IID_IAMExtDevice = {0xB5730A90, 0x1A2C, 0x11CF, {0x8C, 0x23, 0x00, 0xAA, 0x00, 0x6B, 0x68, 0x14}};
// {A03CD5F0-3045-11CF-8C44-00AA006B6814}
inline constexpr IID IID_IAMExtTransport = {0xA03CD5F0, 0x3045, 0x11CF, {0x8C, 0x44, 0x00, 0xAA, 0x00, 0x6B, 0x68, 0x14}};
// {D18E17A0-AACB-11D0-AFB0-00AA00B67A42}
inline constexpr IID IID_IDVEnc = {0xD18E17A0, 0xAACB, 0x11D0, {0xAF, 0xB0, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};

enum : LONG {
    ED_DEVCAP_DEVICE_TYPE = 0x1007,
    ED_DEVTYPE_VCR = 0x1008,
    ED_TRANSBASIC_INPUT_SIGNAL = 5036,
    ED_TRANSBASIC_SIGNAL_525_60_SD = 5039,
    ED_TRANSBASIC_SIGNAL_625_50_SD = 5040,
    ED_TRANSBASIC_SIGNAL_625_50_SDL = 5041,
    ED_MODE_PLAY = 4242,
    ED_MODE_STOP = 4297,
};
enum : int { DVENCODERVIDEOFORMAT_NTSC = 2000, DVENCODERVIDEOFORMAT_PAL = 2001 };
enum : int { DVENCODERFORMAT_DVSD = 2007 };
enum : int { DVENCODERRESOLUTION_720x480 = 2012 };

// A device's capabilities; the device type (ED_DEVCAP_DEVICE_TYPE) of a tape deck is ED_DEVTYPE_VCR.
struct IAMExtDevice : IUnknown {
    STDMETHOD(GetCapability)(LONG capability, LONG* value, double* number) PURE;
};

struct IAMExtTransport : IUnknown {
    // ED_TRANSBASIC_INPUT_SIGNAL: the signal standard the device takes (ED_TRANSBASIC_SIGNAL_*).
    STDMETHOD(GetTransportBasicParameters)(LONG parameter, LONG* value, LPWSTR* text) PURE;
    STDMETHOD(put_Mode)(LONG mode) PURE;
    STDMETHOD(get_Mode)(LONG* mode) PURE;
};

// The encoder's video standard (DVENCODERVIDEOFORMAT_*), DV format and resolution; put while the
// encoder is disconnected (VFW_E_ALREADY_CONNECTED otherwise), E_INVALIDARG for another standard.
struct IDVEnc : IUnknown {
    STDMETHOD(get_IFormatResolution)(int* videoFormat, int* dvFormat, int* resolution) PURE;
    STDMETHOD(put_IFormatResolution)(int videoFormat, int dvFormat, int resolution) PURE;
};

HRESULT CreateDvVideoEncoder(IBaseFilter** filter);
HRESULT CreateDvMux(IBaseFilter** filter);
// Enters the encoder's and the multiplexer's classes (once), so that they are made by class.
void RegisterDvFilterClasses();
