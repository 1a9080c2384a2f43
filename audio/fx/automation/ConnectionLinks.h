// What the parameter collection asks of its connections, their groups and the automation
// document, for code that holds them as IUnknown (the collection's side cannot see the automation
// server's declarations). A connection is passed as its IParamConnection face.
#pragma once

#include "audio/fx/automation/ParamRecords.h"
#include "platform/com/Unknown.h"

struct CollectionParamAttributes {
    GUID connectionType;
    GUID containerId;
    LONG containerNumber;
    GUID containerGuid;
    GUID categoryId;
    GUID categoryClsid;
    GUID parameterType;
    DWORD parameterNumber;
};

// The connections' default type: connections of it are not bound when they are made.
inline constexpr GUID kDefaultConnectionType = {0xf35a36a3, 0x276d, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

// An audio parameter connection aimed at target (an IMediaParams face, the caller's own: not
// counted) with one reference.
HRESULT LinkCreate(IUnknown* document, DWORD index, LPCWSTR name, double neutral, const CollectionParamAttributes& a,
                   IUnknown* target, IUnknown** out);
HRESULT LinkParamType(IUnknown* connection, GUID* type);
HRESULT LinkNeutral(IUnknown* connection, double* value);
// The connection's name cut to 31 characters.
HRESULT LinkLabel(IUnknown* connection, WCHAR label[32]);
HRESULT LinkBind(IUnknown* connection);
// When target is an engine parameter collection: TRUE with the parameter's range, read without
// its label (which would allocate). FALSE for any other target.
BOOL LinkCollectionRange(IUnknown* target, DWORD index, AutoParamInfo* info);
// S_OK with a group, S_FALSE without, or the lookup's failure.
HRESULT LinkHasGroup(IUnknown* connection);
// The group's initial offset; the lookup's result.
HRESULT LinkSetInitialOffset(IUnknown* connection, double offset);
// The group's value notified to the connection.
HRESULT LinkNotifyGroupValue(IUnknown* connection);
// Unadvises from the group and ends its recording; S_OK without a group.
HRESULT LinkUnadvise(IUnknown* connection);
// S_OK when the group has an envelope, S_FALSE when not or without a group.
HRESULT LinkGroupHasEnvelope(IUnknown* connection);

// The connection as an audio parameter connection, or null (no reference taken).
void* LinkAsAudio(IUnknown* connection);
BOOL LinkTargetIs(void* audio, IUnknown* target);
// Aims it at the caller's own face (not counted; the caller clears it before it goes).
void LinkSetTarget(void* audio, IUnknown* target, DWORD index);
// Audio path reads: atomic fields of the connection, no call out.
BOOL LinkEnvelopeFlag(const void* audio);
double LinkOffset(const void* audio, double fallback);
double LinkLastValue(const void* audio);

// The automation document's time server: its sample rate, 0 without one.
HRESULT LinkDocSampleRate(IUnknown* document, DWORD* rate);
