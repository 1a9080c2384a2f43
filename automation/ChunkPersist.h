// The server's own persistence base: the chunk form of the project files (a u64 length counting
// the 12-byte header, a u32 tag of persist id << 16 | version, then the payload; an object with
// several versions holds one inner chunk per version, oldest first). The server carries its own
// copy, as it carries its own keep-empty switch.
#pragma once

#include "platform/com/Stream.h"

namespace fwauto {

// The version operations of a persisted object.
struct IVersionedPayload {
    virtual HRESULT LoadVersion(WORD version, IStream* stream, ULONGLONG size) = 0;
    virtual HRESULT SaveVersion(WORD version, IStream* stream, ULONGLONG* written, BOOL clearDirty) = 0;
    virtual HRESULT GetVersionSize(WORD version, ULONGLONG* size) = 0;

protected:
    ~IVersionedPayload() = default;
};

struct ChunkForm {
    WORD persistId;
    WORD current;
    WORD oldest;
};

// Whether empty inner version chunks are kept (initially TRUE).
void SetKeepEmptyVersions(BOOL keep);

// The object chunk. A single-version object with an empty payload writes nothing; an empty inner
// chunk is dropped while the keep-empty switch is off. A dropped chunk leaves the stream where it
// began.
HRESULT SaveChunk(const ChunkForm& form, IVersionedPayload& object, IStream* stream, BOOL clearDirty);
// Reads one object chunk, handing each stored version this build knows to LoadVersion, oldest
// first; newer versions are passed over. A chunk that claims more than the stream holds, or an
// inner chunk that leaves its outer one, is STG_E_INVALIDHEADER.
HRESULT LoadChunk(const ChunkForm& form, IVersionedPayload& object, IStream* stream);
HRESULT ChunkSizeMax(const ChunkForm& form, IVersionedPayload& object, ULONGLONG* size);

// A top-level object's chunk (one that is not stored inside its owner's): saved as SaveChunk does
// and listed in the stream's table of contents under its persist id when the stream has one;
// loaded from where the table lists it when the table reads indexed, otherwise in sequence. An
// entry outside the stream is STG_E_INVALIDHEADER.
HRESULT SaveListedChunk(const ChunkForm& form, IVersionedPayload& object, IStream* stream, BOOL clearDirty);
HRESULT LoadListedChunk(const ChunkForm& form, IVersionedPayload& object, IStream* stream);

// Stream helpers of the server's readers and writers.
HRESULT StreamPosition(IStream* stream, ULONGLONG* position);
HRESULT StreamSeekTo(IStream* stream, ULONGLONG position);
HRESULT StreamSize(IStream* stream, ULONGLONG* size);
// A memory stream that frees its memory on release.
HRESULT NewMemoryStream(IStream** stream);
// Copies count bytes from the start of source to the position of target.
HRESULT CopyFromStart(IStream* source, ULONGLONG count, IStream* target, ULONGLONG* written);

}  // namespace fwauto
