// The Windows Media file writer filter ("WM ASF Writer Filter", CLSID_WMAsfWriter): the media
// file writer in its ASF form, whose writer service (IServiceProvider for IWMWriterAdvanced2,
// which answers IWMHeaderInfo3) takes the file's header attributes "Title", "Author",
// "Copyright", "Description" and "Rating"; other names are refused with E_INVALIDARG.
#pragma once

#include "platform/wm/WMFormat.h"

// One reference.
HRESULT CreateAsfWriterFilterObject(IBaseFilter** filter);
// Enters the class in the in-process class registry (once).
void RegisterAsfWriterClass();
