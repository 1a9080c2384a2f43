// The plug-in state block of a strip's effects in a project file: the plug-ins' description
// records, each followed by the plug-in's saved stream state.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

class CSeq;
struct IStream;

inline constexpr DWORD kPlugInRecordBytes = 176;

// The plug-ins whose state is written: by index, a description record and the plug-in object.
struct IPlugInStateSource {
    virtual LONG GetCount() = 0;
    // FALSE when the index has no record.
    virtual BOOL GetRecord(LONG index, BYTE (&record)[kPlugInRecordBytes]) = 0;
    // With a reference added; null when the index has no object.
    virtual IUnknown* GetObject(LONG index) = 0;

protected:
    ~IPlugInStateSource() = default;
};

// u32 count of the entries with both a record and an object, then each such entry: its record
// (first u32 set to 2) and u32 size with that many state bytes (0 for an object without stream
// persistence). An entry without record or object is load warning 11, a failed state save
// warning 16 (size 0). TRUE when every entry was handled; FALSE when memory runs out or the
// file refuses the block, which is then not in the file (the block goes out in one write).
BOOL WritePlugInStateBlock(CSeq* seq, IStream* file, IPlugInStateSource* plugIns);

// A plug-in's stream state as bytes, through a memory stream. Saving gives what the plug-in wrote
// (E_NOINTERFACE without stream persistence, the plug-in's own failure, or E_OUTOFMEMORY); loading
// hands it the bytes from the stream's start.
HRESULT SavePlugInState(IUnknown* plugIn, BOOL clearDirty, std::vector<BYTE>* state);
HRESULT LoadPlugInState(IUnknown* plugIn, const BYTE* data, size_t size);
// The same steps for other persistence faces: the bytes from a stream's start to its position,
// and a memory stream holding bytes, positioned at its start.
HRESULT ReadSavedState(IStream* stream, std::vector<BYTE>* state);
HRESULT NewStateStream(const BYTE* data, size_t size, IStream** stream);
