// Edits of single clips and of the selected clips' windows: Apply Trimming (a selection command
// that makes each selected clip's window and content agree), the crop of one clip's window, its
// fade lengths and fade curves, the mute of a whole clip or of a time range of it, the isolation
// of the selected material on a track shown in layers, and the bypass of a clip's effects. The
// single-clip actions are done when they are made and undo themselves.
#pragma once

#include <vector>

#include "commands/FenwCommand.h"
#include "commands/UndoAction.h"
#include "commands/selection/SelectionCallbacks.h"
#include "model/EnvelopeGroupValue.h"
#include "model/XTime.h"
#include "platform/com/Guid.h"

class CStream;
class CUndoComposite;
struct IEditDocument;

enum : UINT { kCmdApplyTrimming = 33621, kCmdClipMuteToggle = 33921, kCmdClipMuteByTime = 33993, kCmdSelectionFade = 34119 };
// The undo text of Selection Fade, with the number of clips it faded.
inline constexpr UINT kSelectionFadeName = 17936;
// The undo text of the clip mute actions and the name of the mute envelope.
inline constexpr UINT kClipMuteName = 18573;

// Hidden content outside each selected clip's window is deleted, an edge that stands beyond the
// content is pulled back to it, the clip's envelopes are cut with it, and a clip whose window
// holds nothing is removed. Looping clips are left alone.
class CCmdApplyTrimming final : public CFenwCommand, IForEachStream {
public:
    CCmdApplyTrimming() { m_firstSwap = FALSE; }
    CString GetMacroName() override { return CString(u"EditApplyTrimming"); }
    UINT GetCommandId() override { return kCmdApplyTrimming; }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    // The segments of an envelope outside [start, end) (fixed-point ticks; null: no cut there).
    static void TrimEnvelope(CStream* envelope, const LONGLONG* start, const LONGLONG* end);
    // The clip and its envelopes leave the project with the swap.
    BOOL RemoveClip(CStream* stream);
};

// The window of one clip moved: its origin (where its events count from), its start (where the
// window begins, from the origin) and its length, all three put back on undo.
struct CropParams {
    // The record of a clip with its present values as the old and as the new ones.
    explicit CropParams(CStream* stream);
    CStream* stream = nullptr;
    CXTime oldOrigin, newOrigin;
    CXTime oldStart, newStart;
    CXTime oldLength, newLength;
};

class CCmdCropStream final : public CUndoAction {
public:
    // Done, or null with nothing changed.
    static CCmdCropStream* Create(IEditDocument* document, const CropParams& params);
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CCmdCropStream(IEditDocument* document, const CropParams& params) : m_document(document), m_params(params) {}
    BOOL Apply(const CXTime& origin, const CXTime& start, const CXTime& length);

    IEditDocument* m_document;
    CropParams m_params;
};

// An audio clip's fade-in and fade-out lengths in samples. Lengths below 0 count as 0; two that
// together exceed the clip are both shortened by half the excess.
class CCmdFadeStream final : public CUndoAction {
public:
    static CCmdFadeStream* Create(IEditDocument* document, CStream* stream, LONG fadeIn, LONG fadeOut);
    BOOL Undo() override;
    BOOL Redo() override;
    LONG GetOldFadeIn() const { return m_oldIn; }
    LONG GetOldFadeOut() const { return m_oldOut; }

private:
    CCmdFadeStream(IEditDocument* document, CStream* stream) : m_document(document), m_stream(stream) {}
    BOOL Apply(LONG fadeIn, LONG fadeOut);
    BOOL Set(LONG fadeIn, LONG fadeOut, const CXTime* inEnd, const CXTime* outStart);

    IEditDocument* m_document;
    CStream* m_stream;
    LONG m_oldIn = 0, m_oldOut = 0, m_newIn = 0, m_newOut = 0;
    // The stream's saved fade times on either side.
    CXTime m_oldInEnd, m_oldOutStart, m_newInEnd, m_newOutStart;
};

// The shapes of a clip's fade curves (1 linear, 2 and -2 the two curved ones; the clip keeps any
// other value as 1).
class CCmdSetFadeCurve final : public CUndoAction {
public:
    static CCmdSetFadeCurve* Create(IEditDocument* document, CStream* stream, LONG fadeIn, LONG fadeOut);
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CCmdSetFadeCurve(IEditDocument* document, CStream* stream) : m_document(document), m_stream(stream) {}
    BOOL Change();

    IEditDocument* m_document;
    CStream* m_stream;
    LONG m_newIn = 1, m_newOut = 1, m_oldIn = 1, m_oldOut = 1;
};

// A whole clip muted or sounding again (bit 0 of its clip flags).
class CCmdClipMute final : public CUndoAction {
public:
    static CCmdClipMute* Create(CStream* stream, BOOL mute);
    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

    // The selected material of the tracks shown in layers made to sound alone: the selected
    // clips unmuted over the range, the same times muted in the track's other clips. out gets
    // the group (null when no selected clip lies on such a track); on FALSE it holds what was
    // done, for the caller to revert and delete.
    static BOOL IsolateSelection(CTrkEvtSelection* selection, CUndoComposite** out);

private:
    CCmdClipMute(CStream* stream, BOOL mute) : m_stream(stream), m_new(mute) {}
    BOOL Set(BOOL mute, LONG next);

    CStream* m_stream;
    BOOL m_old = FALSE;
    BOOL m_new;
};

// A time range of a clip muted (mode 1), sounding (0) or toggled (any other mode), written into
// the clip's mute envelope, which is made when the clip has none. Times are fixed-point ticks.
class CCmdClipMuteByTime final : public CUndoAction {
public:
    static CCmdClipMuteByTime* Create(IEditDocument* document, CStream* stream, LONGLONG from, LONGLONG thru, LONG mode);
    ~CCmdClipMuteByTime() override;
    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;
    // The clip's mute envelope; null when it has none.
    static CStream* FindMuteEnvelope(CStream* clip);

private:
    CCmdClipMuteByTime(IEditDocument* document, CStream* stream, LONGLONG from, LONGLONG thru, LONG mode)
        : m_document(document), m_stream(stream), m_from(from), m_thru(thru), m_mode(mode) {}
    BOOL Apply();
    // The envelope made for the clip (taken out again by undo) or seeded by this action.
    BOOL PrepareEnvelope(CStream* content, CStream** envelope);

    IEditDocument* m_document;
    CStream* m_stream;
    LONGLONG m_from, m_thru;
    LONG m_mode;
    // What the first do changed, undone last first: the envelope made or seeded, then the range
    // and the return to sounding after it.
    std::vector<CUndoAction*> m_steps;
};

// What an envelope drives: a container and a parameter of it.
struct EnvelopeTarget {
    GUID connectionType;
    GUID containerId;
    LONG containerNum;
    GUID containerObjectId;
    GUID categoryId;
    GUID categoryClsid;
    GUID parameterType;
    DWORD parameterNum;
};

// An envelope re-targeted to another parameter; undo binds it to the one it drove before. A
// target the envelope's connection refuses leaves it bound to the old one.
class CCmdAssignEnvelope final : public CUndoAction {
public:
    // The action done and filed in the history inside a group of its name; FALSE, nothing
    // changed, when it cannot be.
    static BOOL Assign(class CUndoHistory& history, CStream* stream, const EnvelopeTarget& target);
    static CCmdAssignEnvelope* Create(CStream* stream, const EnvelopeTarget& target);
    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;
    // What the envelope drives now; zero when it has no connection.
    static EnvelopeTarget ReadTarget(CStream* stream);

private:
    CCmdAssignEnvelope(CStream* stream, const EnvelopeTarget& target);
    BOOL Retarget(const EnvelopeTarget& from, const EnvelopeTarget& to, LONG next);

    CStream* m_stream;
    EnvelopeTarget m_old{}, m_new{};
    // The new parameter's group as it was before the envelope drove it, given back by undo.
    CEnvelopeGroupValue m_newGroupValue;
};

// The effects of a clip bypassed or active again.
class CActionSetClipFxBypass final : public CUndoAction {
public:
    static CActionSetClipFxBypass* Create(CStream* stream, BOOL bypass);
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CActionSetClipFxBypass(CStream* stream, BOOL bypass) : m_stream(stream), m_bypass(bypass) {}
    BOOL Set(BOOL bypass, LONG next);

    CStream* m_stream;
    BOOL m_bypass;
};
