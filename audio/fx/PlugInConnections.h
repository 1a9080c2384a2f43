// The automation connections of one hosted plug-in: one a parameter, bound into the project's
// automation document, so that the document's groups (envelopes, values, punches) reach the
// plug-in's media-parameter faces. Kept apart from the node's own source: the automation
// records and the media-parameter faces do not share a translation unit.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

struct PlugInParamDesc {
    std::u16string label;  // at most 127 characters
    double neutral = 0;    // normalised 0..1
};

struct PlugInConnectionOwner {
    GUID classId = GUID_NULL;
    GUID instanceId = GUID_NULL;
    GUID containerId = GUID_NULL;
    LONG containerNumber = 0;
    LONG decimationMsec = 50;  // "AutomationDecimationMsec"
};

class CPlugInConnections {
public:
    CPlugInConnections() = default;
    ~CPlugInConnections() { Release(); }
    CPlugInConnections(const CPlugInConnections&) = delete;
    CPlugInConnections& operator=(const CPlugInConnections&) = delete;

    // One connection a parameter, each bound to its group (an index whose connection could not be
    // made keeps a null place). params: the plug-in's IMediaParams; capture: its capture face or
    // null. E_INVALIDARG without document or params; S_FALSE when connections exist already.
    HRESULT Create(IUnknown* automationDoc, IUnknown* params, IUnknown* capture, const PlugInConnectionOwner& owner,
                   const std::vector<PlugInParamDesc>& descriptions);
    // Record switched off, unadvised from their groups, released.
    void Release();
    // The plug-in moved to another owner in the same document: each group keeps its connections
    // (and its envelopes and values) and is found under the new container from now on. The first
    // failure is returned; the groups it did not reach keep the old container.
    HRESULT Restamp(const GUID& containerId, LONG containerNumber, const GUID& instanceId);
    // The plug-in's own editor moved parameters (values normalised 0..1): each group not in
    // offset mode is told the new value. Indices without a connection are skipped.
    void ParamsChanged(const DWORD* indices, DWORD count, const double* normalized);
    // Punches each named parameter's group in (or out) once, however often it is asked.
    void BeginCapture(const DWORD* indices, DWORD count);
    void EndCapture(const DWORD* indices, DWORD count);
    // A parameter the plug-in gained at the end of its list (a linked plug-in's per-channel copy),
    // connected as Create connects each. E_UNEXPECTED unless index is the count; E_FAIL before
    // Create made the list.
    HRESULT Add(DWORD index, const PlugInParamDesc& description);
    // The parameter's connection leaves its group; those after it move down one number, their
    // groups filed under the new number. E_UNEXPECTED for an index outside the list.
    HRESULT Remove(DWORD index);
    // E_UNEXPECTED for an index outside the list; S_FALSE for one without a connection.
    HRESULT Rename(DWORD index, const std::u16string& label);
    size_t Count() const { return m_list.size(); }
    // The parameter's connection (an IParamConnection), no reference; null when it has none.
    IUnknown* At(size_t index) const { return index < m_list.size() ? m_list[index] : nullptr; }

private:
    void Capture(const DWORD* indices, DWORD count, bool begin);
    IUnknown* Connect(DWORD index, const PlugInParamDesc& description);
    // What Create was given, for the parameters added later (not owned: the plug-in's node keeps
    // them while the list lives).
    IUnknown* m_document = nullptr;
    IUnknown* m_params = nullptr;
    IUnknown* m_capture = nullptr;
    PlugInConnectionOwner m_owner;
    std::vector<IUnknown*> m_list;
    std::vector<bool> m_capturing;
};
