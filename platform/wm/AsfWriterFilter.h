// The Windows Media file writer filter ("WM ASF Writer Filter", CLSID_WMAsfWriter): the media
// file writer in its ASF form, whose writer service (IServiceProvider for IWMWriterAdvanced2,
// which answers IWMHeaderInfo3) takes the file's header attributes "Title", "Author",
// "Copyright", "Description" and "Rating"; other names are refused with E_INVALIDARG. Its
// configuration face (IConfigAsfWriter2) turns the index written with the file off and on and
// asks for two passes, each a run of the graph.
#pragma once

#include "platform/wm/WMFormat.h"

// {7989CCAA-53F0-44F0-884A-F3B03F6AE066}
inline constexpr IID IID_IConfigAsfWriter2 = {0x7989CCAA, 0x53F0, 0x44F0, {0x88, 0x4A, 0xF3, 0xB0, 0x3F, 0x6A, 0xE0, 0x66}};
#define AM_CONFIGASFWRITER_PARAM_MULTIPASS 2

// Set while the filter is stopped.
struct IConfigAsfWriter2 : IUnknown {
    // The file takes the profile's streams: no audio stream, no audio input; its picture size (0:
    // the source's) and bit rates. The profile is read, not kept. NS_E_NO_STREAM for a profile
    // with neither a picture nor a sound stream.
    STDMETHOD(ConfigureFilterUsingProfile)(IWMProfile* profile) PURE;
    // FALSE: the file is written without its index (the default is TRUE).
    STDMETHOD(SetIndexMode)(BOOL index) PURE;
    STDMETHOD(GetIndexMode)(BOOL* index) PURE;
    // AM_CONFIGASFWRITER_PARAM_MULTIPASS with value1 TRUE: two passes; other parameters E_NOTIMPL.
    STDMETHOD(SetParam)(DWORD param, DWORD value1, DWORD value2) PURE;
    STDMETHOD(GetParam)(DWORD param, DWORD* value1, DWORD* value2) PURE;
};

// One reference.
HRESULT CreateAsfWriterFilterObject(IBaseFilter** filter);
// Enters the class in the in-process class registry (once).
void RegisterAsfWriterClass();
