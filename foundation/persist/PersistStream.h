// The persistence base classes. An object writes one chunk: u64 length (counting the 12-byte
// header), u32 tag (persist identifier << 16 | version), payload. A class whose current version is
// above its oldest writes one inner chunk per version, oldest first, each holding what that
// version added; a reader loads the versions it knows, skips newer ones and keeps defaults for the
// versions a file lacks.
//
//   COVKPersistStream     IPersistStream (primary) and IPersistStreamInit (secondary) faces,
//                         the chunk reader and writer; IUnknown left to the derived class.
//   COVKPersistCOMObject  adds the IOVKPersist face and the per-version operations over Serialize.
//   COVKPersistObject     adds the reference count: the base of nearly every persisted class.
#pragma once

#include "foundation/persist/Interfaces.h"
#include "platform/com/Persist.h"
#include "platform/win/Sync.h"

class CPersistArchive;
class CPersistBufferedStream;

// Process-wide: whether an inner version chunk with an empty payload is still written (initially
// TRUE). The project file's root object turns it off for good.
void SetKeepEmptyVersionChunks(BOOL keep);
BOOL GetKeepEmptyVersionChunks();

// Reading nests chunk within chunk; deeper than this is refused as a damaged stream.
constexpr int kMaxPersistNesting = 256;

class COVKPersistStream : public IPersistStream, public IPersistStreamInit {
public:
    // tag = (persist identifier << 16) | current version; oldest version 0, no lock.
    explicit COVKPersistStream(DWORD tag) : COVKPersistStream(tag, nullptr, 0) {}
    COVKPersistStream(DWORD tag, CRITICAL_SECTION* lock, WORD oldestVersion)
        : m_wCurrentVersion(static_cast<WORD>(tag & 0xFFFF)), m_wPersistId(static_cast<WORD>(tag >> 16)), m_wOldestVersion(oldestVersion),
          m_pLock(lock) {}
    COVKPersistStream(const COVKPersistStream& other);
    COVKPersistStream& operator=(const COVKPersistStream&) = delete;
    virtual ~COVKPersistStream();

    // IPersist / IPersistStream, shared by both faces.
    STDMETHOD(GetClassID)(CLSID* classId) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;
    // IPersistStreamInit only.
    STDMETHOD(InitNew)() override;

    // Loads the chunk the stream's table of contents registers under (identifier, instance).
    // A class overriding it calls OverridesLoadInstance() in its constructors: a child loading
    // through a file's table of contents otherwise runs the base's steps without the call.
    STDMETHOD(LoadInstance)(IStream* stream, DWORD instance, BOOL restorePosition);
    // Passes over the object's chunk without loading it.
    STDMETHOD(Skip)(IStream* stream);
    // TRUE: not registered in a table of contents. Indexed classes answer FALSE.
    virtual BOOL IsInlineOnly();
    STDMETHOD(LoadVersion)(DWORD tag, IStream* stream, ULONGLONG payloadLength) PURE;
    STDMETHOD(SaveVersion)(DWORD tag, IStream* stream, ULONGLONG* bytesWritten, BOOL clearDirty) PURE;
    STDMETHOD(GetVersionSize)(DWORD tag, ULONGLONG* size) PURE;
    virtual WORD GetCurrentVersion();

    // Whether the class called OverridesLoadInstance.
    bool HasOwnLoadInstance() const { return m_ownLoadInstance; }
    WORD GetPersistId() const { return m_wPersistId; }
    WORD GetOldestVersion() const { return m_wOldestVersion; }
    BOOL GetDirty() const { return m_bDirty; }
    void SetDirty(BOOL dirty) { m_bDirty = dirty != FALSE; }

    IPersistStream* GetPersistStreamFace() { return static_cast<IPersistStream*>(this); }
    IPersistStreamInit* GetPersistStreamInitFace() { return static_cast<IPersistStreamInit*>(this); }

protected:
    void OverridesLoadInstance() { m_ownLoadInstance = true; }

    // The identifiers, versions and flags share one 8-byte word: every persisted object carries
    // them, and a project holds millions of small ones.
    WORD m_wCurrentVersion;
    WORD m_wPersistId;
    WORD m_wOldestVersion;
    bool m_bDirty = false;
    // Set by COVKPersistCOMObject, whose version operations no class overrides (final): a save or
    // load through a session's buffered stream then runs them directly, without the calls between.
    bool m_comVersions : 1 = false;
    // Set by OverridesLoadInstance; derived classes and copies keep it.
    bool m_ownLoadInstance : 1 = false;
    // The byte's other bits, given a value so that a constructor stores the whole byte: a load
    // makes millions of objects in memory not in the cache, where merging two bits into what
    // the byte held would wait on reading it first.
    unsigned char m_unusedBits : 6 = 0;
    CRITICAL_SECTION* m_pLock;  // shared, not owned; none in the program supplies one

private:
    // A child's Load from CPersistArchive::SerializeChild over the current session, its class
    // running this base's Load, with the archive's bounds (end, limited) tested around it.
    friend class CPersistArchive;
    friend class COVKPersistCOMObject;
    HRESULT LoadChildChecked(CPersistBufferedStream* stream, ULONGLONG end, BOOL limited);
    // The outermost Save and Load: through a wrapper of their own.
    HRESULT SaveOutermost(IStream* stream, BOOL clearDirty);
    HRESULT LoadOutermost(IStream* stream);
    // Load for every stream but a table-less session's child.
    HRESULT LoadOther(IStream* stream);
    HRESULT LoadChildWithToc(CPersistBufferedStream* stream);
    HRESULT LoadChildWithOtherToc(CPersistBufferedStream* stream, IPersistTOC* toc);
    // The operations behind Save, Load, LoadInstance and Skip, on the stream they work through.
    HRESULT SaveThrough(IStream* stream, BOOL clearDirty);
    HRESULT LoadThrough(IStream* stream);
    HRESULT LoadInstanceThrough(IStream* stream, DWORD instance, BOOL restorePosition);
    HRESULT SkipThrough(IStream* stream);
    HRESULT ReadChunk(IStream* stream);
    HRESULT PassOverChunk(IStream* stream);
    HRESULT SeekToIndexed(IStream* stream, IPersistTOC* toc, DWORD instance);
    // SeekToIndexed on a session's stream, answered inline while it reads inside its end.
    HRESULT SeekToIndexedIn(CPersistBufferedStream* stream, IPersistTOC* toc, DWORD instance);
    HRESULT LoadInstanceOutermost(IStream* stream, DWORD instance, BOOL restorePosition);
    bool LoadsInstancesAsTheBase() const { return !m_ownLoadInstance; }
};

class COVKPersistCOMObject : public COVKPersistStream, public IOVKPersist {
public:
    explicit COVKPersistCOMObject(DWORD tag) : COVKPersistStream(tag) { m_comVersions = true; }
    COVKPersistCOMObject(DWORD tag, CRITICAL_SECTION* lock, WORD oldestVersion)
        : COVKPersistStream(tag, lock, oldestVersion) {
        m_comVersions = true;
    }
    COVKPersistCOMObject(const COVKPersistCOMObject& other) = default;
    ~COVKPersistCOMObject() override = default;

    // The tag's identifier must be this object's and its version not above the current one
    // (E_INVALIDARG otherwise). Final: the buffered save and load run these bodies directly.
    STDMETHOD(LoadVersion)(DWORD tag, IStream* stream, ULONGLONG payloadLength) final;
    STDMETHOD(SaveVersion)(DWORD tag, IStream* stream, ULONGLONG* bytesWritten, BOOL clearDirty) final;
    STDMETHOD(GetVersionSize)(DWORD tag, ULONGLONG* size) final;
    WORD GetCurrentVersion() final { return static_cast<WORD>(m_wCurrentVersion); }

    STDMETHOD(BeforeSerialize)(CPersistArchive* archive) override;
    STDMETHOD(AfterSerialize)(CPersistArchive* archive) override;
    // Declared again here so that the class's own table holds it: the version operations call
    // it on this object with no adjustment through the IOVKPersist face.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override = 0;

private:
    friend class COVKPersistStream;
    friend class CPersistArchive;  // a child's save over the session goes straight to SaveBuffered
    HRESULT CheckTag(DWORD tag);
    // Save and ReadChunk over a session's buffered stream, with the version bodies run in place.
    HRESULT SaveBuffered(CPersistBufferedStream* stream, BOOL clearDirty);
    HRESULT SaveBufferedGeneral(CPersistBufferedStream* stream, BOOL clearDirty);
    HRESULT ReadChunkBuffered(CPersistBufferedStream* stream);
    HRESULT ReadChunkBufferedGeneral(CPersistBufferedStream* stream);
    // ReadChunkBuffered for LoadChildOf: a chunk that may not end inside the archive's bounds
    // goes to LoadChildChecked from the start.
    HRESULT ReadChildBuffered(CPersistBufferedStream* stream, ULONGLONG end, BOOL limited);
    template <bool kChild>
    HRESULT ReadChunkFast(CPersistBufferedStream* stream, ULONGLONG end, BOOL limited);
    HRESULT ReadInnerChunks(CPersistBufferedStream* stream, CPersistArchive* archive, ULONGLONG remaining, WORD fileVersion);
    // kVersionKnown: the caller has made the tag from this object's versions (none above the current).
    template <bool kVersionKnown>
    HRESULT LoadPayloadBuffered(DWORD tag, CPersistBufferedStream* stream, CPersistArchive* archive, ULONGLONG payload);
};

class COVKPersistObject : public COVKPersistCOMObject {
public:
    explicit COVKPersistObject(DWORD tag) : COVKPersistCOMObject(tag) {}
    COVKPersistObject(DWORD tag, CRITICAL_SECTION* lock, WORD oldestVersion)
        : COVKPersistCOMObject(tag, lock, oldestVersion) {}
    COVKPersistObject(const COVKPersistObject& other);
    ~COVKPersistObject() override = default;

    // IUnknown and IPersistStreamInit give the secondary face, IPersistStream the primary one;
    // other IIDs E_NOINTERFACE with a null out pointer. Classes answer their own IIDs first.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    // Interlocked; Release never destroys: the owner does.
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

protected:
    LONG m_cRef = 0;
};
