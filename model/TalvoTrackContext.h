// The host context through which a clip's effect plug-ins see their clip: the project, the id of
// the clip that owns the effects (null while none does) and a flag word, with the envelope streams
// bound to the context's plug-ins. Reference counted; the user-interface thread only.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CSeq;
class CStream;

class CTalvoTrackContext {
public:
    // With one reference; null when memory runs out.
    static CTalvoTrackContext* Create(CSeq* project);
    ULONG AddRef() { return ++m_refs; }
    ULONG Release();

    CSeq* GetProject() const { return m_project; }
    void SetProject(CSeq* project) { m_project = project; }
    const GUID& GetOwner() const { return m_owner; }
    DWORD GetFlags() const { return m_flags; }
    // The owner and a cleared flag word.
    void SetOwner(const GUID& owner) {
        m_owner = owner;
        m_flags = 0;
    }
    void SetFlags(DWORD flags) { m_flags = flags; }

    // An envelope stream automates a plug-in of the context.
    BOOL BindStream(CStream* stream);
    BOOL IsBound(CStream* stream) const;
    // Drops the stream's bindings; nothing when it had none.
    void ForgetStream(CStream* stream);

private:
    explicit CTalvoTrackContext(CSeq* project) : m_project(project) {}
    ~CTalvoTrackContext() = default;

    ULONG m_refs = 1;
    CSeq* m_project;
    GUID m_owner{};
    DWORD m_flags = 0;
    std::vector<CStream*> m_streams;
};
