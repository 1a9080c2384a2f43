// What the surround panner window pans: a strip (a track or a bus of the project's audio
// graph) and one of its outputs, the main one (-1) or a send by its output stream id. Only an
// output that feeds a surround bus from a strip that is not surround itself can be panned. The
// target steps through strips and through a strip's pannable outputs, and the target menu lists
// every pannable output of the project.
#pragma once

#include <map>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFenwirthDoc;
class CTopologyManager;
class CWnd;

struct PannerTarget {
    LONG strip = -1;
    LONG stream = -1;  // -1: the main output
    bool operator==(const PannerTarget& o) const { return strip == o.strip && stream == o.stream; }
    bool operator!=(const PannerTarget& o) const { return !(*this == o); }
};

class CPopupPannerTargets {
public:
    explicit CPopupPannerTargets(CFenwirthDoc* doc) : m_doc(doc) {}

    // With sendIndex null: whether any output of the strip can be panned; with -1 the main
    // output; with k the send k alone. A MIDI track and a surround strip never can.
    static BOOL IsSurroundPannable(CFenwirthDoc* doc, const LONG* sendIndex, LONG strip);
    // The first target of a new panner: the current track when pannable, else the first
    // pannable track, then bus; the last one tried when none is.
    static LONG ChooseInitialStrip(CFenwirthDoc* doc);

    const PannerTarget& Get() const { return m_target; }
    LONG GetSendIndex() const { return m_sendIndex; }
    // A new target; the send index is that of its stream (-1 for the main output or a stream
    // the strip does not have), so that what is bound and what is tested always agree.
    void Set(const PannerTarget& target);
    BOOL IsTarget(LONG strip, LONG stream) const { return m_target == PannerTarget{strip, stream}; }

    // The next or previous pannable track (buses FALSE) or bus, then its first pannable output.
    // With none the strip stays. Returns the strip id.
    LONG StepTargetStrip(BOOL forward, BOOL buses);
    // The next or previous pannable output of the strip, the main output taking its turn when the
    // walk wraps; S_OK with the target moved, S_FALSE when none qualifies (the target stays), or
    // a failed lookup's error (the target stays too).
    HRESULT StepPannedOutput(BOOL forward);

    // The target menu at a screen point: the chosen target, or strip -1 for none.
    PannerTarget ChooseTargetFromMenu(CWnd* owner, int x, int y);
    CString GetTargetName(LONG strip, LONG stream) const;

    BOOL IsTrack(LONG strip) const;
    BOOL IsBus(LONG strip) const;

    // The project's topology manager, or null.
    static CTopologyManager* TopologyOf(CFenwirthDoc* doc);
    // The pannable outputs of a strip in menu order: the main output (-1) first when it is.
    static void PannableOutputs(CFenwirthDoc* doc, LONG strip, std::vector<LONG>* streams);

private:
    CTopologyManager* Topology() const;

    CFenwirthDoc* m_doc;
    PannerTarget m_target;
    LONG m_sendIndex = -1;
};
