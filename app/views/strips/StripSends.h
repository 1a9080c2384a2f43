// The sends of a strip's track or bus as the strip shows them: the rows of send controls, the
// factory that binds each control to the owner's send parameter, the insert-send popup of the
// strip menu and each row's destination menu. Track strips and bus strips share it.
#pragma once

#include <map>
#include <vector>

#include "app/views/strips/StripSendRows.h"
#include "app/views/strips/controls/TVBusSendButtons.h"
#include "app/views/strips/controls/TVValueBars.h"
#include "platform/win/Types.h"

class CNWControl;
class CNWControlSite;
class CDC;
class CTVStripBase;

class CTVStripSends final : public ISendRowMenuHost, public IStripSendInfo {
public:
    // Insert-send items of a strip menu: this first id and up, one per destination then the two
    // new buses; far from the strips' own commands.
    static constexpr UINT kInsertSendFirst = 24000;

    // container: the automation container of the owner's parameters; labelText: the string id
    // the connection label is formatted from with the owner's id; panning: rows get a pan bar.
    CTVStripSends(CTVStripBase* strip, const GUID& container, UINT labelText, BOOL panning);

    const CTVStripSendRows& Rows() const { return m_rows; }
    void ReleaseAll() { m_rows.ReleaseAll(); }
    // A send row's control of the kind, bound to the owner's send parameter numbered by the
    // send's stream; null for a kind that is no send kind of this strip.
    CNWControl* CreateControl(const GUID& kind, CNWControlSite* site, int stream);
    // The rows in step with the owner's sends (through the strip's factory).
    HRESULT Rebuild(int rowHeight, int bodyWidth);
    // Each row's pan (or surround panner and LFE) is enabled unless the send follows the
    // owner's pan after the fader into the same kind of destination as the owner's output.
    HRESULT RefreshPanEnables();
    // On the menu of a row's pan, panner or LFE: the switch of the send's pan following the
    // owner's, checked while it does, greyed before the fader or where the owner's output pans
    // the other way (a stereo pan behind a surround output, a surround one behind a stereo
    // output). Nothing for another control. The choice is a step of the undo history.
    void AddPanFollowsItem(CNWControl* control, HMENU popup);
    BOOL OnPanFollowsItem(CNWControl* control, UINT id);
    static constexpr UINT kPanFollowsTrack = 17917, kPanFollowsBus = 17918;
    // Each row's name on a line, then its controls on the next, from top; rows that would reach
    // below bottom are hidden. Returns the next free top.
    int Place(int left, int top, int bottom, int rowHeight, int rowGap, std::vector<CNWControl*>* placed);
    void Hide();
    // Behind each row whose name shows: a labelled face from its enable button over its name line
    // to its last bar, the send picture in the face's label part, and rules above and between
    // its bars. Nothing without rows or without the picture. In the dc's current pen.
    void DrawSeparators(CDC* dc) const;
    // The insert-send popup (destinations, then the two new buses); the caller puts it into its
    // menu. Null when there is no graph.
    HMENU BuildInsertSendPopup();
    // TRUE when id is one of the last popup's items: a send from each of owners is then made to
    // its destination, and the last row's enable button takes the focus.
    BOOL OnInsertSendItem(UINT id, const std::vector<LONG>& owners);
    // The row whose grip is at (x, y), -1 for none; a release there opens the row's destination
    // menu (OpenRowMenu; nothing while recording or for -1).
    int GripRowAt(int x, int y) const;
    void OpenRowMenu(int row);

    // The send whose surround panner the control is: its stream, -1 for none.
    LONG StreamOfSendPanner(const CNWControl* control) const;

    void OpenSendMenu(LONG sendStream) override;
    BOOL GetSendDestination(int owner, int send, int* position, CString* name) override;

private:
    const CTVSendRow* RowOfPanControl(const CNWControl* control) const;
    CTVStripBase* m_strip;
    GUID m_container;
    UINT m_labelText;
    BOOL m_panning;
    CTVStripSendRows m_rows;
    // The insert-send items of the menu shown: item id to destination bus (-1, -2: new buses).
    std::map<UINT, LONG> m_insertChoices;
};
