// Automation envelopes of the track window's rows (the clip pane's tracks and the bus row's buses):
// the parameters a track or bus offers (the groups of its container in the automation document,
// and on a MIDI track the standard controllers), the Envelopes submenu that creates them and shows
// or hides them, and the mouse tool that inserts and drags their nodes. Each change of a project
// is one undo step; whether an envelope is shown is the pane's own state. User-interface thread
// only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/views/clips/ClipsMouseTools.h"
#include "app/views/clips/EnvelopePickerDlg.h"
#include "app/views/clips/EnvelopeSegments.h"
#include "app/views/clips/ShapeCache.h"
#include "platform/mfc/String.h"
#include "platform/com/Guid.h"

class CColorMenu;
class CFenwirthDoc;
class CStream;
struct tagMEASUREITEMSTRUCT;
struct tagDRAWITEMSTRUCT;
class CTrack;
class CWnd;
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
    // A clip's own parameter: the clip (its content stream) whose envelope it is.
    CStream* clip = nullptr;
};

// The order of a menu's parameters. Sends go by their number among themselves, and so do
// plug-in parameters; everything else, and whatever numbers leave alike, by name with case
// ignored. Those rules alone make no order once a run's names disagree with its numbers, so each
// run is kept whole in its own order and the runs are merged by name: every pair keeps its rule
// wherever the rules agree, and only parameters alike in name and number keep the order they
// were gathered in.
void SortEnvelopeParams(std::vector<EnvelopeParam>* params);

// One plug-in instance a menu offers: its parameters get their envelopes together in the envelope
// picker.
struct EnvelopePlugIn {
    GUID containerId{}, clsid{}, instance{};
    LONG containerNumber = 0;
    // Its name in the plug-in lists and its number among the instances of its class.
    CString name;
    int number = 1;
};

// The segments of an envelope stream in order; FALSE when one is not a shape.
BOOL ReadEnvelopeSegments(CStream* stream, std::vector<EnvelopeSegment>* out);

// What a pane's rows give the envelope tool and the envelope drawing: which envelopes a row shows,
// the band they are drawn in and the pane's time axis.
struct IEnvelopeRows {
    // The row at y; FALSE when none lies there.
    virtual BOOL EnvelopeRowAt(LONG y, LONG* row) = 0;
    // The track whose streams are the row's envelopes.
    virtual CTrack* EnvelopeRowTrack(LONG row) = 0;
    // The stream is an envelope the row shows.
    virtual BOOL IsRowEnvelope(LONG row, CStream* stream) = 0;
    // The band of the row the envelopes take: value 1 on its top pixel row, 0 on its last.
    virtual BOOL EnvelopeBand(LONG row, RECT* out) = 0;
    // Absolute fixed-point times and the pane's x.
    virtual LONG EnvelopeTimeToX(LONGLONG t) = 0;
    virtual LONGLONG EnvelopeXToTime(LONG x) = 0;
    virtual void InvalidateEnvelopeRow(LONG row) = 0;
    // Nodes are not edited while the transport records.
    virtual BOOL IsEnvelopeRecording() = 0;
    virtual CFenwirthDoc* EnvelopeDocument() = 0;
    virtual CWnd* EnvelopeWindow() = 0;
    // The band a clip of the row gives its own envelopes, inside the clip, where alone they are
    // drawn and taken; FALSE where the rows show no clip envelopes or the clip is not drawn.
    virtual BOOL ClipEnvelopeBand(LONG row, CStream* clip, RECT* out) = 0;

protected:
    ~IEnvelopeRows() = default;
};

// A value's pixel row in a band and back, the one mapping both ways so that a node pressed and let
// go keeps its value; a band less than two pixels high maps every y to 0 and 0 to its top.
inline LONG EnvelopeValueToY(const RECT& band, double v) { return CShapeCache::DisplayToY(band, v); }
inline double EnvelopeYToValue(const RECT& band, LONG y) { return CShapeCache::YToDisplay(band, y); }

// The "ToolView" snaps and hit border, read once.
const ShapeCacheSettings& EnvelopeCacheSettings();
// How the envelope's parameter is shown: a volume-like level in linear gain when
// "GainShapeScaling" is on, pan-like ones with their left at the top.
ShapeDisplay EnvelopeDisplayOf(CStream* stream);

// The rows' time axis for one envelope, its sample positions by the stream's converter.
class CEnvelopeAxis final : public IShapeAxis {
public:
    CEnvelopeAxis(IEnvelopeRows& rows, CStream* stream);
    LONGLONG ShapeTimeToSamples(LONGLONG t) override;
    LONG ShapeTimeToX(LONGLONG t) override { return m_rows.EnvelopeTimeToX(t); }
    LONGLONG ShapeXToTime(LONG x) override { return m_rows.EnvelopeXToTime(x); }

private:
    IEnvelopeRows& m_rows;
    struct ITimeConvert* m_conv = nullptr;
    LONG m_rate = 0;
};

// The envelope's node cache over the rows; FALSE when the stream holds something that is not a
// segment first or no event at all.
BOOL BuildEnvelopeCache(CStream* stream, IShapeAxis& axis, CShapeCache* cache);

// The envelope's segments as lines over the band (clipped to box), the last value held on to
// right, curves sampled a pixel column at a time; with nodes, the nodes the tool takes as small
// squares, the selected ones (places in EnvelopeNodes) as larger ones. A value that is not a
// number is drawn at the bottom; a segment of an unknown kind is left out.
void DrawEnvelopeLines(HDC dc, IEnvelopeRows& rows, CStream* envelope, const RECT& band, const RECT& box, LONG right,
                       COLORREF colour, BOOL nodes, const std::set<size_t>* selected = nullptr);

// The clip pane's track rows as envelope rows: a track's own envelopes that the pane shows, two
// pixels in from the row's edges.
class CClipsEnvelopeRows final : public IEnvelopeRows {
public:
    explicit CClipsEnvelopeRows(CClipsView& view) : m_view(view) {}
    BOOL EnvelopeRowAt(LONG y, LONG* row) override;
    CTrack* EnvelopeRowTrack(LONG row) override;
    BOOL IsRowEnvelope(LONG row, CStream* stream) override;
    BOOL EnvelopeBand(LONG row, RECT* out) override;
    LONG EnvelopeTimeToX(LONGLONG t) override;
    LONGLONG EnvelopeXToTime(LONG x) override;
    void InvalidateEnvelopeRow(LONG row) override;
    BOOL IsEnvelopeRecording() override;
    CFenwirthDoc* EnvelopeDocument() override;
    CWnd* EnvelopeWindow() override;
    BOOL ClipEnvelopeBand(LONG row, CStream* clip, RECT* out) override;

private:
    CClipsView& m_view;
};

class CEnvelopeManager {
public:
    static constexpr UINT kFirstTrackItem = 55296, kLastTrackItem = 55807;
    static constexpr UINT kFirstReassignItem = 54784, kLastReassignItem = 55295;
    // The reassign menu's item that names any MIDI parameter in the MIDI envelope dialog.
    static constexpr UINT kReassignToMidiItem = 33480;

    CEnvelopeManager();
    ~CEnvelopeManager();
    CEnvelopeManager(const CEnvelopeManager&) = delete;
    CEnvelopeManager& operator=(const CEnvelopeManager&) = delete;

    // The track's parameters, in the order of SortEnvelopeParams.
    void CollectParameters(CTrack* track);
    // A bus's parameters: its container's groups, whose envelopes live on the track given (the
    // project's system track).
    void CollectBusParameters(CTrack* track, LONG busId);
    const std::vector<EnvelopeParam>& GetParameters() const { return m_params; }
    // The popup of the track's envelopes: a submenu of those it has (checked when shown) and one
    // of those it can get; with an audio clip, after a separator, the same two for the clip's own
    // volume and pan. FALSE when the popup could not be filled.
    BOOL BuildTrackMenu(CTrack* track, HMENU popup, CStream* clip = nullptr);
    // The same popup for a bus, its items numbered from first.
    BOOL BuildBusMenu(CTrack* track, LONG busId, HMENU popup, UINT first, UINT last);
    BOOL LookupParameterCommand(UINT id, EnvelopeParam* out) const;
    // The status bar's prompt for an item of the last menu built: one text for a clip's own
    // envelopes, one for those to create (and the plug-in items), one for those the track has;
    // empty for any other identifier.
    CString GetCommandPrompt(UINT id) const;
    // The pane's answer to the frame for a highlighted item: the prompt of an item of the last
    // track or bus menu or reassign submenu built; FALSE for any other item, left to the string
    // table.
    BOOL GetMenuItemPrompt(UINT id, CString& prompt) const;
    // A plug-in item of the last menu: one per plug-in instance whose class the program's plug-in
    // lists name ("<name> <n> ..."), after the parameter items.
    BOOL LookupPlugInCommand(UINT id, EnvelopePlugIn* out) const;
    using PickerRow = CEnvelopePickerDlg::_ParamStateAssoc;
    // The picker's rows of the plug-in's listed parameters, in list order: checked when the
    // parameter has an envelope with events, coloured as it is (one without by its place).
    std::vector<std::unique_ptr<PickerRow>> PlugInRows(const EnvelopePlugIn& plugIn) const;
    // The picker's answer on the track: a checked row without an envelope gets one, one whose
    // envelope has no node gets its first, each one undo step; checked rows' envelopes take the
    // row's colour and are shown; an unchecked row's envelope is deleted, one undo step. A
    // deletion that fails ends it there: FALSE.
    BOOL ApplyPlugInRows(CFenwirthDoc* doc, CTrack* track, const EnvelopePlugIn& plugIn,
                         const std::vector<PickerRow*>& rows);
    // The plug-in item: the picker over the plug-in's parameters, its OK applied. FALSE when the
    // item names no plug-in, the picker was cancelled or a deletion failed.
    BOOL EditPlugInEnvelopes(CFenwirthDoc* doc, CTrack* track, UINT id, CWnd* owner);
    // The items of the last track or bus menu draw as names beside the colour their envelope is
    // (or would be) drawn in: the window the menu is shown over hands them here. FALSE for an
    // item of another menu. The popups belong to the menu they were put in, which destroys them.
    BOOL MeasureMenuItem(tagMEASUREITEMSTRUCT* measure);
    BOOL DrawMenuItem(tagDRAWITEMSTRUCT* draw);
    // The parameters of the envelope's container that have no envelope yet, as items from
    // kFirstReassignItem appended to the popup (on a MIDI track the MIDI controllers only), those
    // of a plug-in the plug-in lists name as one item of the plug-in after them. FALSE
    // when there are none. On a MIDI track a last item names any MIDI parameter in the MIDI
    // envelope dialog.
    BOOL BuildReassignMenu(CStream* stream, HMENU popup);
    // That item: the envelope moved to the parameter chosen in the dialog (starting from its
    // own), as one undo step; a parameter with an envelope of its own is refused with a message.
    BOOL ReassignToMidiParameter(CFenwirthDoc* doc, CStream* stream, CWnd* owner);
    // The envelope moved to the parameter of a reassign item, its nodes kept, as one undo step.
    // FALSE, nothing changed, when the item names no parameter or that one has an envelope.
    BOOL ReassignByCommand(CFenwirthDoc* doc, UINT id, CStream* stream);
    // A plug-in item of the reassign menu (one per plug-in with a parameter free of envelopes):
    // the envelope moved, nodes kept, to the parameter chosen in the plug-in's parameter dialog,
    // one undo step. FALSE, nothing changed, when the dialog was cancelled or no row chosen.
    BOOL ReassignToPlugInParameter(CFenwirthDoc* doc, UINT id, CStream* stream, CWnd* owner);
    // The parameter of an item of the last menu: a shown envelope is hidden, a hidden one shown,
    // a missing one created shown (one undo step). FALSE when nothing was done.
    BOOL RunParameterCommand(CFenwirthDoc* doc, CTrack* track, UINT id);

    // The track's envelope stream of the parameter (number kAnyNumber: any), with or without
    // events; null when none. With a container, only an envelope of that container and number;
    // with an object (a plug-in's instance), only one of that object or of none named.
    static constexpr DWORD kAnyNumber = 0xFFFFFFFF;
    static CStream* FindEnvelopeStream(CTrack* track, const GUID& type, DWORD number, const GUID* container = nullptr,
                                       LONG containerNumber = 0, const GUID* object = nullptr);
    // A new envelope of the parameter on the track, with its one node at the parameter's value,
    // as one undo step named "Create Envelope". Null when it could not be made (nothing changed).
    static CStream* CreateEnvelope(CFenwirthDoc* doc, CTrack* track, const EnvelopeParam& param);
    // The same made inside the caller's group (which files it); null, the group as it was, when
    // it could not be made.
    static CStream* AddEnvelope(CFenwirthDoc* doc, CTrack* track, const EnvelopeParam& param, CUndoComposite* into);
    // An envelope's first node, at time 0 with the parameter's value as it stands, put in the group.
    static BOOL AddFirstNode(CStream* stream, CUndoComposite* into);
    // A new envelope of a clip's own parameter, one flat line over the clip (the volume at the
    // fader's unity), as one undo step named "Create Envelope". Null when it could not be made
    // (nothing changed).
    static CStream* CreateClipEnvelope(CFenwirthDoc* doc, CTrack* track, const EnvelopeParam& param);

    // A parameter of a MIDI track's own: bound as the track's output of it says when it sends
    // it, else with that output to add.
    static EnvelopeParam MidiTrackParameter(CTrack* track, const GUID& type, DWORD number);
    // The MIDI envelope command: the controller, wheel, aftertouch, RPN or NRPN chosen in the
    // MIDI envelope dialog gets an envelope on the MIDI track, one "Create Envelope" step; one
    // that has an envelope already is refused with a message, as is a creation that fails
    // (nothing is left of it). Null when nothing was made.
    static CStream* AddMidiEnvelope(CFenwirthDoc* doc, CTrack* track, CWnd* owner);

    // The envelope taken out of its track and its parameter's group, one undo step named "Delete
    // Envelope". FALSE, nothing changed, when it cannot be.
    static BOOL DeleteEnvelope(CFenwirthDoc* doc, CStream* stream);

    BOOL IsShown(const CStream* stream) const { return m_hidden.count(stream) ? FALSE : TRUE; }
    void SetShown(const CStream* stream, BOOL shown);
    // Every envelope of the track's own of the parameter (number kAnyNumber: any) shown or
    // hidden; hidden ones leave the selection. How many there were.
    int ShowTrackEnvelopes(CFenwirthDoc* doc, CTrack* track, const GUID& type, DWORD number, BOOL shown);

    // The envelope's selected nodes, as places in its node list; null when none is selected.
    // Selecting is the pane's own state, as showing is.
    const std::set<size_t>* SelectedNodes(const CStream* stream) const;
    void SelectNodes(const CStream* stream, std::set<size_t> nodes);
    void ClearNodeSelection() { m_selected.clear(); }
    // The nodes of the rows' shown envelopes that lie inside the rectangle (the pane's pixels)
    // selected, added to the selection or in its place.
    void SelectNodesInRect(IEnvelopeRows& rows, LONG firstRow, LONG lastRow, const RECT& rect, BOOL add);

private:
    void Collect(CTrack* track, const GUID& container, LONG number, BOOL audio);
    // An audio clip's volume and pan, by their registered names, appended after the track's.
    void CollectClipParameters(CTrack* track, CStream* clip);
    // The envelope bound to the parameter, as one "Reassign Envelope" step.
    static BOOL Reassign(CFenwirthDoc* doc, CStream* stream, const EnvelopeParam& p);
    // A named parameter of the envelope's container without an envelope of its own.
    static BOOL IsReassignTarget(const EnvelopeParam& p, CTrack* track, const GUID& container, LONG containerNumber);
    BOOL BuildMenu(CTrack* track, HMENU popup, UINT first, UINT last);

    // The swatch popups of the last menu; their handles are the parent menu's to destroy.
    void LetGoOfMenus();
    // The swatch popup an owner-drawn item belongs to; null for another menu's.
    // The plug-ins of the listed parameters that the program's plug-in lists name, by class and
    // instance in list order, each with its name and number among those of its class.
    std::vector<EnvelopePlugIn> NamedPlugIns() const;
    static BOOL IsPlugInParameter(const EnvelopeParam& p);
    // A parameter of the strip's own equaliser, offered in a submenu of its own.
    static BOOL IsSoftSynthParameter(const EnvelopeParam& p);
    std::unique_ptr<CColorMenu> m_existingMenu, m_createMenu, m_clipMenu, m_clipCreateMenu;
    std::vector<EnvelopeParam> m_params;
    // The parameters are a bus's, whose menus have titles of their own.
    BOOL m_forBus = FALSE;
    std::map<UINT, size_t> m_items;
    // The item range of the last track or bus menu built (the reassign menu shares m_items).
    UINT m_menuFirst = 1, m_menuLast = 0;
    std::map<UINT, EnvelopePlugIn> m_plugIns;
    std::set<const CStream*> m_hidden;
    std::map<const CStream*, std::set<size_t>> m_selected;
};

// The pane's envelopes under the pointer: a double click on a line inserts a node; a click selects
// a node (Shift or Ctrl adds it, Ctrl on a selected one takes it out); a drag of a node moves the
// selected nodes of its envelope with it (Shift keeps their times, Ctrl stretches them about the
// press with their values kept), a drag of a line moves its two nodes' values; Escape or a lost
// capture puts them back. The clip pane hands it its messages as one of its tools; another pane
// calls it with itself as the rows.
class CEnvelopeTool final : public CMouseTool {
public:
    CEnvelopeTool(CClipsView* host, CEnvelopeManager& manager);
    CEnvelopeTool(IEnvelopeRows& rows, CEnvelopeManager& manager);
    ~CEnvelopeTool() override;

    // The gestures over the rows' window; TRUE when the tool took them.
    BOOL Press(UINT flags, LONG x, LONG y);
    BOOL DoubleClick(UINT flags, LONG x, LONG y);
    BOOL Move(UINT flags, LONG x, LONG y);
    BOOL Release();
    // On a node its menu, on a line between two nodes the segment menu: segment kinds, add or
    // delete a node, clear, hide or delete the envelope. FALSE when neither lies there.
    BOOL EnvelopeMenu(LONG screenX, LONG screenY);
    BOOL ShowCursor();
    void Cancel();

    // Select mode (the left button selects and moves; Alt held inverts it for one gesture), or
    // draw mode, in which a drag over an envelope draws the shape (0 freehand, 1 sine, 2 triangle,
    // 3 saw, 4 square, 5 random) onto it as one step.
    void SetSelectMode(BOOL on) { m_selectMode = on ? TRUE : FALSE; }
    BOOL IsSelectMode() const { return m_selectMode; }
    void SetDrawShape(int shape) { m_drawShape = shape; }
    int GetDrawShape() const { return m_drawShape; }

    BOOL OnKeyDown(CClipsView* view, UINT key, UINT repeat, UINT flags) override;
    BOOL OnLButtonDblClk(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonUp(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL SetToolCursor(CClipsView* view) override;
    void OnCancelMode(CClipsView* view) override;
    BOOL OnRButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnRButtonUp(CClipsView* view, UINT flags, LONG x, LONG y) override;
    // A right press over the rows: on a node or line its menu at once, as the button goes down;
    // nothing while the tool is off, while recording or while the left button holds a gesture
    // (the menu would take the mouse from it). TRUE when a menu opened.
    BOOL RightPress(UINT flags, LONG x, LONG y);
    // TRUE, once, for the release of a right press that opened a menu: the menu had the click,
    // so the pane lets the release go (no now time, no pane menu), also when the menu closed
    // before the button came up.
    BOOL TakeRightRelease();

    // What lies under a point: 0 nothing, 1 a node, 2 a line (node is the one at its left; right
    // FALSE on the held line after the last node). clip: the clip whose own envelope it is.
    struct Hit {
        int kind = 0;
        CStream* stream = nullptr;
        LONG row = -1;
        EnvelopeNode node;
        BOOL right = FALSE;
        CStream* clip = nullptr;
    };
    Hit HitTest(LONG x, LONG y);

private:
    // The hit envelope's band: its row's, or inside its clip for a clip's own.
    BOOL BandOf(const Hit& hit, RECT* out);
    // The times a node of the hit envelope may take: a clip's own stays inside the clip.
    BOOL TimeLimits(const Hit& hit, LONGLONG* from, LONGLONG* to);
    // The segments written to the stream in place (the open edit holds what it had).
    BOOL Write(CStream* stream, const std::vector<EnvelopeSegment>& segments);
    // The segments written as one undo step of that name, the window with them; TRUE when filed.
    BOOL Commit(const Hit& hit, const std::vector<EnvelopeSegment>& segments, UINT name);
    void Revert();
    // A node inserted on the hit line at the point, one undo step.
    BOOL InsertAt(const Hit& hit, LONG x, LONG y);
    // The node's time and value typed in the node dialog, one undo step; FALSE when cancelled.
    BOOL EditNode(const Hit& hit, std::vector<EnvelopeSegment> segments);
    // The place of the node in the envelope's node list, or npos.
    static size_t NodePlace(const std::vector<EnvelopeSegment>& segments, const EnvelopeNode& node);
    // A drawing begun at the press on the hit envelope, and one step of it to the point.
    BOOL BeginDrawing(const Hit& hit, UINT flags, LONG x, LONG y);
    void DrawStep(UINT flags, LONG x, LONG y);

    IEnvelopeRows& m_rows;
    CEnvelopeManager& m_manager;
    Hit m_press;
    std::vector<EnvelopeSegment> m_pressSegments;
    CUndoShapeEdit* m_open = nullptr;
    // The envelope's window at the press, while a drag is open.
    std::unique_ptr<CEnvelopeWindowAction> m_window;
    BOOL m_moving = FALSE;
    // The pressed node's place, whether it was selected before the press, and whether the press
    // moves values only (a line's).
    size_t m_pressPlace = 0;
    BOOL m_wasSelected = FALSE, m_valuesOnly = FALSE;
    HCURSOR m_nodeCursor = nullptr;
    BOOL m_selectMode = TRUE;
    int m_drawShape = 0;
    // The last right press opened a menu; its release is not the pane's.
    BOOL m_menuAtRightPress = FALSE;
    // While drawing: the points written so far, the time the last step reached, the value at
    // the press and the pattern's amplitude (unset below 0 steps).
    BOOL m_drawing = FALSE;
    std::map<LONGLONG, double> m_drawn;
    LONGLONG m_drawCursor = -1;
    double m_drawBase = 0.0, m_drawAmplitude = 0.0;
    BOOL m_amplitudeSet = FALSE;
};
