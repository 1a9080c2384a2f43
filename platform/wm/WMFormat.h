// The Windows Media format layer: profiles of one audio stream, the codec list of what the
// audio encoder offers (rates, channels, bitrates), and a writer that encodes PCM or float input
// into an ASF file with header attributes as its metadata. Built over the system's media
// libraries (the WMA version 2 encoder, the ASF muxer). The layer is loaded once at program
// start; until then its two entry points are absent and callers answer E_ACCESSDENIED.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Filter.h"
#include "platform/dshow/MediaType.h"
#include "platform/win/Types.h"

typedef unsigned long long QWORD;

enum WMT_VERSION { WMT_VER_9_0 = 0x00090000 };
enum WMT_ATTR_DATATYPE { WMT_TYPE_DWORD = 0, WMT_TYPE_STRING = 1, WMT_TYPE_BINARY = 2, WMT_TYPE_BOOL = 3 };

// A media type; GetMediaType hands it out with its format block behind it in one allocation.
typedef AM_MEDIA_TYPE WM_MEDIA_TYPE;

// {00000161-0000-0010-8000-00AA00389B71}
EXTERN_GUID(WMMEDIASUBTYPE_WMAudioV8);

extern const IID IID_INSSBuffer;
extern const IID IID_IWMMediaProps;
extern const IID IID_IWMInputMediaProps;
extern const IID IID_IWMStreamConfig;
extern const IID IID_IWMProfile;
extern const IID IID_IWMProfileManager;
extern const IID IID_IWMCodecInfo3;
extern const IID IID_IWMHeaderInfo;
extern const IID IID_IWMWriter;

struct INSSBuffer : IUnknown {
    STDMETHOD(GetLength)(DWORD* length) PURE;
    // E_INVALIDARG beyond the buffer's size.
    STDMETHOD(SetLength)(DWORD length) PURE;
    STDMETHOD(GetMaxLength)(DWORD* length) PURE;
    STDMETHOD(GetBuffer)(BYTE** buffer) PURE;
};

struct IWMMediaProps : IUnknown {
    STDMETHOD(GetType)(GUID* type) PURE;
    // With type null, *size receives the bytes needed; ASF_E_BUFFERTOOSMALL when *size is short.
    STDMETHOD(GetMediaType)(WM_MEDIA_TYPE* type, DWORD* size) PURE;
    STDMETHOD(SetMediaType)(WM_MEDIA_TYPE* type) PURE;
};

struct IWMInputMediaProps : IWMMediaProps {};

// Also answers IWMMediaProps.
struct IWMStreamConfig : IUnknown {
    STDMETHOD(GetStreamType)(GUID* type) PURE;
    STDMETHOD(GetStreamNumber)(WORD* number) PURE;
    STDMETHOD(SetStreamNumber)(WORD number) PURE;
    // The name is copied up to 255 characters.
    STDMETHOD(SetStreamName)(LPCWSTR name) PURE;
    STDMETHOD(SetConnectionName)(LPCWSTR name) PURE;
    STDMETHOD(GetConnectionName)(WCHAR* name, WORD* length) PURE;
    STDMETHOD(GetBitrate)(DWORD* bitrate) PURE;
};

struct IWMProfile : IUnknown {
    STDMETHOD(GetStreamCount)(DWORD* count) PURE;
    STDMETHOD(GetStream)(DWORD index, IWMStreamConfig** config) PURE;
    // A new stream configuration with the next free number; not part of the profile.
    STDMETHOD(CreateNewStream)(REFGUID type, IWMStreamConfig** config) PURE;
    STDMETHOD(AddStream)(IWMStreamConfig* config) PURE;
    // Replaces the stream of the same number.
    STDMETHOD(ReconfigStream)(IWMStreamConfig* config) PURE;
};

// Also answers IWMCodecInfo3.
struct IWMProfileManager : IUnknown {
    STDMETHOD(CreateEmptyProfile)(WMT_VERSION version, IWMProfile** profile) PURE;
};

struct IWMCodecInfo3 : IUnknown {
    STDMETHOD(GetCodecInfoCount)(REFGUID type, DWORD* count) PURE;
    STDMETHOD(GetCodecFormatCount)(REFGUID type, DWORD codec, DWORD* count) PURE;
    STDMETHOD(GetCodecFormat)(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) PURE;
    // "_PASSESUSED" (DWORD) and "_VBRENABLED" (BOOL) change what GetCodecFormat lists.
    STDMETHOD(SetCodecEnumerationSetting)(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE dataType,
                                          const BYTE* value, DWORD length) PURE;
};

struct IWMHeaderInfo : IUnknown {
    // Known names: "Title", "Author", "Description", "Copyright", "Rating"; others are kept too.
    STDMETHOD(SetAttribute)(WORD stream, LPCWSTR name, WMT_ATTR_DATATYPE dataType, const BYTE* value,
                            WORD length) PURE;
};

// Also answers IWMHeaderInfo.
struct IWMWriter : IUnknown {
    STDMETHOD(SetProfile)(IWMProfile* profile) PURE;
    STDMETHOD(SetOutputFilename)(LPCWSTR name) PURE;
    STDMETHOD(GetInputCount)(DWORD* count) PURE;
    STDMETHOD(GetInputProps)(DWORD input, IWMInputMediaProps** props) PURE;
    STDMETHOD(SetInputProps)(DWORD input, IWMInputMediaProps* props) PURE;
    STDMETHOD(BeginWriting)() PURE;
    STDMETHOD(EndWriting)() PURE;
    STDMETHOD(AllocateSample)(DWORD size, INSSBuffer** sample) PURE;
    STDMETHOD(WriteSample)(DWORD input, QWORD time, DWORD flags, INSSBuffer* sample) PURE;
};

#define NS_E_INVALID_INPUT_FORMAT _HRESULT_TYPEDEF_(0xC00D0BB8)
#define NS_E_INVALID_OUTPUT_FORMAT _HRESULT_TYPEDEF_(0xC00D0BB9)
#define ASF_E_BUFFERTOOSMALL _HRESULT_TYPEDEF_(0xC00D07F0)

// The layer's two entry points; both null while it is not loaded.
struct WindowsMediaRuntime {
    HRESULT (*createProfileManager)(IWMProfileManager** manager);
    HRESULT (*createWriter)(IUnknown* reserved, IWMWriter** writer);
};

// What the program loaded at start, or null.
const WindowsMediaRuntime* GetWindowsMediaRuntime();
// S_OK; the media libraries are linked, so loading cannot fail. The first load also enters the
// ASF reader (CLSID_WMAsfReader, a source that takes its file through IFileSourceFilter) in the
// in-process class registry; made while the layer is not loaded it answers E_ACCESSDENIED.
HRESULT LoadWindowsMediaRuntime();
void UnloadWindowsMediaRuntime();
// Through the loaded layer; E_ACCESSDENIED while it is not loaded.
HRESULT CreateWMProfileManager(IWMProfileManager** manager);
HRESULT CreateWMWriter(IWMWriter** writer);

// {187463A0-5BB7-11D3-ACBE-0080C75E246E}
inline constexpr CLSID CLSID_WMAsfReader = {0x187463A0, 0x5BB7, 0x11D3, {0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E}};
// {7C23220E-55BB-11D3-8B16-00C04FB6BD3D}
inline constexpr CLSID CLSID_WMAsfWriter = {0x7C23220E, 0x55BB, 0x11D3, {0x8B, 0x16, 0x00, 0xC0, 0x4F, 0xB6, 0xBD, 0x3D}};
// The source filter of Windows Media files (ASF: wma, wmv), reading through the same media
// libraries as the layer; E_ACCESSDENIED while the layer is not loaded.
HRESULT CreateWindowsMediaReaderSource(LPCWSTR path, IBaseFilter** filter);
