// The renderer, recorder and transport faces of the type library. One face of the automation
// document serves IAutomationRenderer and IAutomationRenderer2.
#pragma once

#include "foundation/AutomationTypeLib.h"

namespace fwauto {

inline constexpr IID IID_IAutomationRenderer = {0x2B2EAB00, 0x832E, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
inline constexpr IID IID_IAutomationRenderer2 = {0x07983ED8, 0xC972, 0x4D2B, {0xA4, 0x97, 0x34, 0xCC, 0xF2, 0x53, 0x7E, 0x17}};
inline constexpr IID IID_IAutomationTransport = {0x11C1A292, 0x85D0, 0x4471, {0xA1, 0x7E, 0x40, 0x5E, 0x4E, 0xB3, 0xEC, 0x8B}};

// Its methods take slots 3 to 8, after the three of IUnknown, so their order is part of the
// contract with callers.
struct IAutomationRenderer : public IUnknown {
    STDMETHOD(Begin)(LONGLONG rtBegin) PURE;
    STDMETHOD(End)() PURE;
    STDMETHOD(Send)(LONGLONG rtBegin, LONGLONG rtEnd, SEND_TYPE eSendType) PURE;
    // IsRendering and IsRenderingGroup have no out parameter, so the HRESULT itself is the answer;
    // SUCCEEDED would also pass S_FALSE.
    STDMETHOD(IsRendering)() PURE;
    STDMETHOD(IsRenderingGroup)(IParamConnectionGroup* pGroup) PURE;
    STDMETHOD(AddRenderGroup)(IParamConnectionGroup* pGroup) PURE;
};

// Derives from the first face, so one pointer serves both and the additions start at slot 9. A
// method added to the base would shift them.
struct IAutomationRenderer2 : public IAutomationRenderer {
    STDMETHOD(BeginEx)(LONGLONG rtBegin, int32_t bFlush) PURE;
    STDMETHOD(SendEx)(LONGLONG rtBegin, LONGLONG rtEnd, LONGLONG rtClock, SEND_TYPE eSendType) PURE;
    STDMETHOD(BeginRecord)(LONGLONG rtNow) PURE;
    STDMETHOD(GetRecordedCount)(int* pnRecordedCount) PURE;
    STDMETHOD(EndRecord)() PURE;
};

struct IAutomationTransport : public IUnknown {
    STDMETHOD(SetDocument)(IAutomationDoc* pAutomationDoc) PURE;
    STDMETHOD(GetDocument)(IAutomationDoc** ppAutomationDoc) PURE;
    STDMETHOD(Preroll)(LONGLONG rtPosition, LONGLONG rtPreroll, LONGLONG rtBuffer) PURE;
    STDMETHOD(Start)() PURE;
    STDMETHOD(Stop)() PURE;
    STDMETHOD(PumpData)() PURE;
    // Slot 9 here but slot 12 in IAutomationRenderer2, so neither face can stand in for the other.
    STDMETHOD(GetRecordedCount)(int* pnRecordedCount) PURE;
};

}  // namespace fwauto
