// Windows Media export settings: header attributes through the ASF writer filter, streams of one
// kind taken out of a profile, and a profile's picture size read and set. Failures said to be
// recorded also go into the engine's last error. Beside them, what a media file holds as the
// media detector tells it: its first stream of a kind, that stream's length, rate and media type.
#pragma once

#include <string>
#include <vector>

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
// A new profile of the same streams, through the profile's text.
HRESULT CopyProfile(IWMProfile* profile, IWMProfile** copy);
// The names of the profiles the Windows Media layer offers, in its order (their indexes).
HRESULT ListSystemProfiles(std::vector<std::u16string>* names);
// The offered profile of that index, the caller's own.
HRESULT LoadSystemProfile(DWORD index, IWMProfile** profile);

struct IMediaDet;

// A media detector on the file with its first stream of major current. VFW_E_INVALIDMEDIATYPE
// when no stream is of that kind (the detector is still handed out, the last stream current);
// *stream, when given, is the found stream or -1. E_INVALIDARG for a null detector pointer.
HRESULT OpenMediaDetStream(LPCWSTR name, REFGUID major, IMediaDet** detector, LONG* stream);
// Seconds of the file's first stream of major.
HRESULT GetMediaStreamLength(LPCWSTR name, REFGUID major, double* seconds);
// Frames per second of the file's first picture stream.
HRESULT GetVideoFrameRate(LPCWSTR name, double* rate);
// The media type of the file's first stream of major; the caller frees it.
HRESULT GetMediaStreamType(LPCWSTR name, REFGUID major, AM_MEDIA_TYPE* type);
