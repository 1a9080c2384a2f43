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
    // Numbers run from 1; NS_E_NO_STREAM when none has it.
    STDMETHOD(GetStreamByNumber)(WORD number, IWMStreamConfig** config) PURE;
    // The profile's stream of config's number goes; NS_E_NO_STREAM when none has it.
    STDMETHOD(RemoveStream)(IWMStreamConfig* config) PURE;
    // With name null, *length receives the characters needed with the terminator;
    // ASF_E_BUFFERTOOSMALL when *length is short.
    STDMETHOD(GetName)(WCHAR* name, DWORD* length) PURE;
    // The name is copied up to 255 characters.
    STDMETHOD(SetName)(LPCWSTR name) PURE;
};

// Also answers IWMCodecInfo3.
struct IWMProfileManager : IUnknown {
    STDMETHOD(CreateEmptyProfile)(WMT_VERSION version, IWMProfile** profile) PURE;
    // The profile's text (platform/wm/ProfileText.h): with text null, *length receives the
    // characters needed with the terminator; ASF_E_BUFFERTOOSMALL when *length is short.
    STDMETHOD(SaveProfile)(IWMProfile* profile, WCHAR* text, DWORD* length) PURE;
    // A new profile from a text; NS_E_INVALID_DATA for text that is not a profile's.
    STDMETHOD(LoadProfileByData)(LPCWSTR text, IWMProfile** profile) PURE;
    // The profiles the layer offers, each a picture stream of Windows Media Video and a sound
    // stream of Windows Media Audio, with a name that says what it is for.
    STDMETHOD(GetSystemProfileCount)(DWORD* count) PURE;
    // A new profile, the caller's own; E_INVALIDARG past the count.
    STDMETHOD(LoadSystemProfile)(DWORD index, IWMProfile** profile) PURE;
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

#define NS_E_NO_STREAM _HRESULT_TYPEDEF_(0xC00D0037)
#define NS_E_INVALID_INPUT_FORMAT _HRESULT_TYPEDEF_(0xC00D0BB8)
#define NS_E_INVALID_OUTPUT_FORMAT _HRESULT_TYPEDEF_(0xC00D0BB9)
#define ASF_E_BUFFERTOOSMALL _HRESULT_TYPEDEF_(0xC00D07F0)

// {6D5140C1-7436-11CE-8034-00AA006009FA}
inline constexpr IID IID_IServiceProvider = {0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
// {962DC1EC-C046-4DB8-9CC7-26CEAE500817}
inline constexpr IID IID_IWMWriterAdvanced2 = {0x962DC1EC, 0xC046, 0x4DB8, {0x9C, 0xC7, 0x26, 0xCE, 0xAE, 0x50, 0x08, 0x17}};
// {15CC68E3-27CC-4ECD-B222-3F5D02D80BD5}
inline constexpr IID IID_IWMHeaderInfo3 = {0x15CC68E3, 0x27CC, 0x4ECD, {0xB2, 0x22, 0x3F, 0x5D, 0x02, 0xD8, 0x0B, 0xD5}};
// {6D7CDC70-9888-11D3-8EDC-00C04F6109CF}
inline constexpr IID IID_IWMStatusCallback = {0x6D7CDC70, 0x9888, 0x11D3, {0x8E, 0xDC, 0x00, 0xC0, 0x4F, 0x61, 0x09, 0xCF}};
// {6D7CDC71-9888-11D3-8EDC-00C04F6109CF}
inline constexpr IID IID_IWMIndexer = {0x6D7CDC71, 0x9888, 0x11D3, {0x8E, 0xDC, 0x00, 0xC0, 0x4F, 0x61, 0x09, 0xCF}};
// {B70F1E42-6255-4DF0-A6B9-02B212D9E2BB}
inline constexpr IID IID_IWMIndexer2 = {0xB70F1E42, 0x6255, 0x4DF0, {0xA6, 0xB9, 0x02, 0xB2, 0x12, 0xD9, 0xE2, 0xBB}};

// A service of an object that is not one of its interfaces (the ASF writer filter's writer).
struct IServiceProvider : IUnknown {
    STDMETHOD(QueryService)(REFGUID service, REFIID riid, void** object) PURE;
};

// The advanced face of the ASF writer filter's writer; its header face (IWMHeaderInfo3) is what
// the export uses of it.
struct IWMWriterAdvanced2 : IUnknown {
    STDMETHOD(SetInputSetting)(DWORD input, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE* value, WORD length) PURE;
};

struct IWMHeaderInfo3 : IUnknown {
    // Adds (does not replace) an attribute; *index receives its place.
    STDMETHOD(AddAttribute)(WORD stream, LPCWSTR name, WORD* index, WMT_ATTR_DATATYPE type, WORD language,
                            const BYTE* value, DWORD length) PURE;
};

enum WMT_STATUS { WMT_ERROR = 0, WMT_OPENED = 1, WMT_STARTED = 4, WMT_STOPPED = 5, WMT_CLOSED = 13, WMT_INDEX_PROGRESS = 14 };
enum WMT_INDEXER_TYPE { WMT_IT_PRESENTATION_TIME = 0, WMT_IT_FRAME_NUMBERS = 1, WMT_IT_TIMECODE = 2 };
enum WMT_INDEX_TYPE { WMT_IT_NEAREST_DATA_UNIT = 1, WMT_IT_NEAREST_OBJECT = 2, WMT_IT_NEAREST_CLEAN_POINT = 3 };

// Told how a runtime operation goes, on a thread of the runtime's own.
struct IWMStatusCallback : IUnknown {
    STDMETHOD(OnStatus)(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE type, BYTE* value, void* context) PURE;
};

struct IWMIndexer : IUnknown {
    // Rewrites the file with an index on a thread of its own; the callback hears WMT_STARTED,
    // then WMT_CLOSED with the result (S_OK when indexed) or WMT_ERROR with the failure.
    // E_INVALIDARG for no name or no callback, NS_E_INVALID_REQUEST while one is running.
    STDMETHOD(StartIndexing)(LPCWSTR path, IWMStatusCallback* callback, void* context) PURE;
    // The running indexing stops, leaving the file as it was; S_FALSE when none runs.
    STDMETHOD(Cancel)() PURE;
};

// Also answers IWMIndexer2.
struct IWMIndexer2 : IWMIndexer {
    // stream 0: all; interval 0: the default (about a second); value may be null.
    STDMETHOD(Configure)(WORD stream, WMT_INDEXER_TYPE indexer, void* interval, void* indexType) PURE;
};

#define NS_E_INVALID_REQUEST _HRESULT_TYPEDEF_(0xC00D002B)

// The layer's three entry points; all null while it is not loaded.
struct WindowsMediaRuntime {
    HRESULT (*createProfileManager)(IWMProfileManager** manager);
    HRESULT (*createWriter)(IUnknown* reserved, IWMWriter** writer);
    HRESULT (*createIndexer)(IWMIndexer** indexer);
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
HRESULT CreateWMIndexer(IWMIndexer** indexer);

// {187463A0-5BB7-11D3-ACBE-0080C75E246E}
inline constexpr CLSID CLSID_WMAsfReader = {0x187463A0, 0x5BB7, 0x11D3, {0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E}};
// {7C23220E-55BB-11D3-8B16-00C04FB6BD3D}
inline constexpr CLSID CLSID_WMAsfWriter = {0x7C23220E, 0x55BB, 0x11D3, {0x8B, 0x16, 0x00, 0xC0, 0x4F, 0xB6, 0xBD, 0x3D}};
// The source filter of Windows Media files (ASF: wma, wmv), reading through the same media
// libraries as the layer; E_ACCESSDENIED while the layer is not loaded.
HRESULT CreateWindowsMediaReaderSource(LPCWSTR path, IBaseFilter** filter);
