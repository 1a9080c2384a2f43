// Windows Media export settings: header attributes through the ASF writer filter, streams of one
// kind taken out of a profile, and a profile's picture size read and set. Failures said to be
// recorded also go into the engine's last error.
#pragma once

#include "platform/dshow/Filter.h"
#include "platform/wm/WMFormat.h"

// One attribute of the whole file (stream 0): type WMT_TYPE_DWORD takes value as a decimal
// number, WMT_TYPE_STRING as text of at most 4095 characters. S_FALSE for an empty value
// (nothing added); E_INVALIDARG for no writer or another type.
HRESULT AddAsfWriterAttribute(IBaseFilter* writer, LPCWSTR name, LPCWSTR value, WMT_ATTR_DATATYPE type);
// Every stream of major goes, the last first; S_OK for no profile.
HRESULT RemoveProfileStreams(IWMProfile* profile, REFGUID major);
// S_OK when the profile's text gives a picture width or height of 0 (the source's size), else S_FALSE.
HRESULT IsSourceSizedVideoProfile(IWMProfile* profile);
// Every picture stream gets the size; the other streams stay as they are.
HRESULT SetProfileVideoSize(IWMProfile* profile, LONG width, LONG height);
