// A router: publishes an object (a drum map) to the sequencer as a virtual MIDI output port under
// a display name. It holds a reference to the object.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"

class CMidiOutRouter {
public:
    CMidiOutRouter(LPCWSTR name, IUnknown* object, const CLSID& classId)
        : m_name(name ? name : u""), m_object(object), m_classId(classId) {
        if (m_object) m_object->AddRef();
    }
    ~CMidiOutRouter() {
        if (m_object) m_object->Release();
    }
    CMidiOutRouter(const CMidiOutRouter&) = delete;
    CMidiOutRouter& operator=(const CMidiOutRouter&) = delete;

    const CString& GetName() const { return m_name; }
    void SetName(LPCWSTR name) { m_name = name ? name : u""; }
    IUnknown* GetObject() const { return m_object; }
    const CLSID& GetClassId() const { return m_classId; }

private:
    CString m_name;
    IUnknown* m_object;
    CLSID m_classId;
};
