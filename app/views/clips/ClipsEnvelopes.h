// Automation envelopes of the clip pane's track rows: the parameters a track offers (the groups of
// its container in the automation document, and on a MIDI track the standard controllers), the
// Envelopes submenu of the clip menu that creates them and shows or hides them, and the mouse tool
// that inserts and drags their nodes. Each change of a project is one undo step; whether an
// envelope is shown is the pane's own state. User-interface thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/views/clips/ClipsMouseTools.h"
#include "app/views/clips/EnvelopeSegments.h"
#include "platform/mfc/String.h"
#include "platform/com/Guid.h"

class CFenwirthDoc;
class CStream;
class CTrack;
class CEnvelopeWindowAction;
class CUndoShapeEdit;
class CUndoComposite;

// One parameter of a track as its menu item names it.
struct EnvelopeParam {
    GUID connectionType{}, containerId{}, containerGuid{}, category{}, clsid{}, parameterType{};
    LONG containerNumber = 0;
    DWORD parameterNumber = 0;
    CString name;
    // The track's envelope of the parameter, when it has one with events.
    CStream* stream = nullptr;
    // A MIDI controller the track has no output of yet: the creation adds it.
    BOOL needsMidiOutput = FALSE;
};

// The segments of an envelope stream in order; FALSE when one is not a shape.
BOOL ReadEnvelopeSegments(CStream* stream, std::vector<EnvelopeSegment>* out);

class CEnvelopeManager {
public:
    static constexpr UINT kFirstTrackItem = 55296, kLastTrackItem = 55807;

    // The track's parameters, sorted: send-like and numbered ones by number, others by name.
    void CollectParameters(CTrack* track);
    const std::vector<EnvelopeParam>& GetParameters() const { return m_params; }
    // The popup of the track's envelopes: a submenu of those it has (checked when shown) and one
    // of those it can get. FALSE when the popup could not be filled.
    BOOL BuildTrackMenu(CTrack* track, HMENU popup);
    BOOL LookupParameterCommand(UINT id, EnvelopeParam* out) const;
    // The parameter of an item of the last menu: a shown envelope is hidden, a hidden one shown,
    // a missing one created shown (one undo step). FALSE when nothing was done.
    BOOL RunParameterCommand(CFenwirthDoc* doc, CTrack* track, UINT id);

    // The track's envelope stream of the parameter (number kAnyNumber: any), with or without
    // events; null when none.
    static constexpr DWORD kAnyNumber = 0xFFFFFFFF;
    static CStream* FindEnvelopeStream(CTrack* track, const GUID& type, DWORD number);
    // A new envelope of the parameter on the track, with its one node at the parameter's value,
    // as one undo step named "Create Envelope". Null when it could not be made (nothing changed).
    static CStream* CreateEnvelope(CFenwirthDoc* doc, CTrack* track, const EnvelopeParam& param);
    // The same made inside the caller's group (which files it); null, the group as it was, when
    // it could not be made.
    static CStream* AddEnvelope(CFenwirthDoc* doc, CTrack* track, const EnvelopeParam& param, CUndoComposite* into);

    // The envelope taken out of its track and its parameter's group, one undo step named "Delete
    // Envelope". FALSE, nothing changed, when it cannot be.
    static BOOL DeleteEnvelope(CFenwirthDoc* doc, CStream* stream);

    BOOL IsShown(const CStream* stream) const { return m_hidden.count(stream) ? FALSE : TRUE; }
    void SetShown(const CStream* stream, BOOL shown);

private:
    std::vector<EnvelopeParam> m_params;
    std::map<UINT, size_t> m_items;
    std::set<const CStream*> m_hidden;
};

// The pane's track envelopes under the pointer: a double click on a line inserts a node, a press
// on a node drags it (Shift keeps its time), Escape or a lost capture puts it back.
class CEnvelopeTool final : public CMouseTool {
public:
    CEnvelopeTool(CClipsView* host, CEnvelopeManager& manager);
    ~CEnvelopeTool() override;

    BOOL OnKeyDown(CClipsView* view, UINT key, UINT repeat, UINT flags) override;
    BOOL OnLButtonDblClk(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonUp(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL SetToolCursor(CClipsView* view) override;
    void OnCancelMode(CClipsView* view) override;
    // On a node: the node menu (segment kinds, delete node, hide or delete the envelope).
    BOOL OnContextMenu(CClipsView* view, LONG screenX, LONG screenY) override;

    // What lies under a point: 0 nothing, 1 a node, 2 a line.
    struct Hit {
        int kind = 0;
        CStream* stream = nullptr;
        LONG row = -1;
        EnvelopeNode node;
    };
    Hit HitTest(LONG x, LONG y);

private:
    // The envelope's pixels in the row: the band it is drawn in.
    BOOL Band(LONG row, RECT* out);
    LONG ValueToY(const RECT& band, double v) const;
    double YToValue(const RECT& band, LONG y) const;
    // The segments written to the stream in place (the open edit holds what it had).
    BOOL Write(CStream* stream, const std::vector<EnvelopeSegment>& segments);
    // The segments written as one undo step of that name, the window with them; TRUE when filed.
    BOOL Commit(CClipsView* view, const Hit& hit, const std::vector<EnvelopeSegment>& segments, UINT name);
    void Revert();

    CEnvelopeManager& m_manager;
    Hit m_press;
    std::vector<EnvelopeSegment> m_pressSegments;
    CUndoShapeEdit* m_open = nullptr;
    // The envelope's window at the press, while a drag is open.
    std::unique_ptr<CEnvelopeWindowAction> m_window;
    BOOL m_moving = FALSE;
    HCURSOR m_nodeCursor = nullptr;
};
