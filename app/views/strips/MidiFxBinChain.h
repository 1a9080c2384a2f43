// A MIDI track's chain of MIDI effects as its strip's effects bin shows it: the installed MIDI
// effects to insert from, each entry's bypass, the chain's bypass and removal. The chain is found
// afresh at each use (the track may have none until the first insertion makes it). A MIDI clip's
// own chain is shown by the same bin, found by the clip's window.
#pragma once

#include <functional>

#include "app/views/strips/FxBinChain.h"
#include "app/views/strips/PlugInMenus.h"

class CMidiFxChain;

class CMidiFxBinChain final : public IFxBinChain {
public:
    CMidiFxBinChain(CFenwirthDoc* doc, LONG trackId) : m_doc(doc), m_trackId(trackId) {}
    // A clip's chain: find gives it afresh (made first when create and the clip has none; null
    // when that fails or the clip is gone); edited runs after each change of it.
    CMidiFxBinChain(CFenwirthDoc* doc, const GUID& clipId, std::function<CMidiFxChain*(BOOL create)> find,
                    std::function<void()> edited)
        : m_doc(doc), m_trackId(-1), m_clipId(clipId), m_find(std::move(find)), m_edited(std::move(edited)) {}

    CFenwirthDoc* GetDocument() const override { return m_doc; }
    LONG GetCount() const override;
    CString GetDisplayName(LONG index) const override;
    BOOL IsPlugInBypassed(LONG index) const override;
    BOOL IsChainBypassed() const override;

    void AppendInsertMenus(CMenu* menu, BOOL enabled) override;
    BOOL IsInsertCommand(UINT command) const override;
    HRESULT InsertFromCommand(UINT command, LONG index) override;
    HRESULT RemovePlugIn(LONG index) override;
    HRESULT SetPlugInBypass(LONG index, BOOL bypass) override;
    HRESULT ToggleChainBypass() override;
    LONG LastPlaced() const override { return m_lastPlaced; }
    // The effect's window, as for an audio effect; S_FALSE (no window, nothing said) for an
    // effect without pages or parameters, as every MIDI effect here is.
    HRESULT ShowProperties(LONG index) override;
    // The effect at from put where to is, the others keeping their order; E_INVALIDARG outside
    // the chain.
    HRESULT MovePlugIn(LONG from, LONG to);

    // MIDI effects are not dragged between bins: no drag starts and no drop is taken.
    HRESULT BeginDrag(LONG, BOOL, const RECT*) override { return E_NOTIMPL; }
    BOOL AcceptsDrop(COleDataObject*) const override { return FALSE; }
    BOOL Drop(COleDataObject*, DROPEFFECT, LONG) override { return FALSE; }

private:
    // The track's chain; create: made when the track has none (null when that fails).
    CMidiFxChain* Chain(BOOL create) const;
    void Changed();

    CFenwirthDoc* m_doc;
    LONG m_trackId;
    GUID m_clipId = GUID_NULL;
    std::function<CMidiFxChain*(BOOL)> m_find;
    std::function<void()> m_edited;
    LONG m_lastPlaced = -1;
    static CPlugInManager& Effects() { return PlugInManager(PlugInKind::Midi); }
};
