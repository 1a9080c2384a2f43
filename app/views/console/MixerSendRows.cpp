/*
 * Builds and runs the send section of a console strip, one row of controls for each send of the
 * strip's graph node. RebuildSends compares the rows with the graph, reuses those that match,
 * makes the others, then updates names, enabled states and layout. Events find their row by
 * control address, and changes go through the document as undo steps. Such a step can rebuild the
 * rows before it returns, so ids are copied first and rows looked up again. Layout, paging buttons
 * and Tab handling share m_nFirstSend, the index of the top visible row.
 */
#include "app/views/console/MixerSendRows.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/EditGuards.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerValueText.h"
#include "app/views/console/MixerControlBinding.h"
#include "app/views/console/PopupPannerView.h"
#include "app/views/console/PopupPannerWnd.h"
#include "app/views/strips/SendRowPlan.h"
#include "app/views/strips/StripSendCommands.h"
#include "app/views/strips/StripSendRows.h"
#include "app/views/strips/controls/SurroundParamMenu.h"
#include "app/views/strips/controls/TVBusSendButtons.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/AutomationIds.h"
#include "platform/mfc/Menu.h"
#include "ui/controls/NWBitmapSurroundCtrl.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"
#include "ui/controls/NWGradient.h"
#include "ui/controls/NWKnob.h"

namespace mixersendrows {
constexpr UINT kLevelName = 0x42BF, kPanName = 0x42BA, kDestinationMenu = 0x44BF, kDeleteSend = 0x44C0,
               kNewStereoBus = 0x44B1, kNewSurroundBus = 0x4500;
// About 0.795. It is the neutral value of the level knob and of its read-out, which are bound to
// the same parameter and so must be given the same one.
constexpr double kUnity = 101.0 / 127.0;
constexpr int kHintTrackState = 6, kHintBusState = 7;

// A missing control measures 0, so the layout sums can include optional controls without a test.
int HeightOf(const CNWControl* c) {
    SIZE s{};
    if (c) c->GetSize(&s);
    return s.cy;
}

int WidthOf(const CNWControl* c) {
    SIZE s{};
    if (c) c->GetSize(&s);
    return s.cx;
}

// Decided by the container id the strip reports, not by its C++ class. The pan menu's command id
// and the view hint of ToggleSendFlag depend on it.
BOOL IsTrackStrip(CMixerBaseStrip* strip) {
    GUID container{};
    strip->GetContainerClass(&container);
    return container == CONTAINER_TRACK;
}
}  // namespace mixersendrows

CMixerSendRows::CMixerSendRows(CMixerBaseStrip* strip) : m_strip(strip) {}

// RemoveAll calls into the strip, so the strip must still be able to remove controls when this
// object is destroyed.
CMixerSendRows::~CMixerSendRows() { RemoveAll(); }

void CMixerSendRows::DeleteRowControls(MixerSendRow& row) {
    // The panner's parts are bound, not the panner: their bindings go before the parts.
    if (row.pSurround)
        for (int part : {kPanAngle, kPanDistance, kPanWidth, kPanMask, kPanBalance})
            if (CNWControl* p = row.pSurround->GetPart(part)) m_strip->UnbindControl(p);
    // The full list of what a row owns. A control added to MixerSendRow has to be added here and
    // in RowOf, or it leaks and its events find no row.
    CNWControl* all[] = {row.pPan,    row.pPanText, row.pSurround, row.pLfe, row.pLevel,
                         row.pLevelText, row.pEnable, row.pPrePost, row.pDest};
    for (CNWControl* c : all) {
        if (!c) continue;
        m_strip->RemoveControl(c);
        delete c;
    }
    // The blank row makes a second removal harmless, which RebuildSends depends on: it passes over
    // released rows again at its end.
    row = MixerSendRow{};
}

void CMixerSendRows::RemoveSendRow(MixerSendRow& row) {
    // The bindings go with their controls: a connection never outlives its row.
    DeleteRowControls(row);
}

void CMixerSendRows::RemoveAll() {
    for (MixerSendRow& r : m_sends) RemoveSendRow(r);
    m_sends.clear();
    // The pointers are cleared as well as deleted, because RebuildSends makes the pair again when
    // m_pUp is null.
    for (CNWBitmapButton** b : {&m_pUp, &m_pDown}) {
        if (!*b) continue;
        m_strip->RemoveControl(*b);
        delete *b;
        *b = nullptr;
    }
}

// A row stores the send's stream id, while several graph calls want the output's index. The index
// is looked up at each use instead of being stored; -1 means the strip has no such send now.
LONG CMixerSendRows::OutputIndexOf(LONG sendId) const {
    LONG index = -1;
    return GetSendOutputIndex(m_strip->GetTopology(), m_strip->GetId(), sendId, &index) ? index : -1;
}

const MixerSendRow* CMixerSendRows::RowOf(const CNWControl* control) const {
    // Needed because rows hold null for controls they lack: a null argument would match the empty
    // pan slot of a surround row.
    if (!control) return nullptr;
    // Compares addresses and never reads through the argument, so callers can also use it to ask
    // whether a control they remember still belongs to a row after a possible rebuild.
    for (const MixerSendRow& r : m_sends)
        for (const CNWControl* c : {static_cast<const CNWControl*>(r.pLevel), static_cast<const CNWControl*>(r.pLevelText),
                                    static_cast<const CNWControl*>(r.pPan), static_cast<const CNWControl*>(r.pPanText),
                                    static_cast<const CNWControl*>(r.pSurround), static_cast<const CNWControl*>(r.pLfe),
                                    static_cast<const CNWControl*>(r.pEnable), static_cast<const CNWControl*>(r.pPrePost),
                                    static_cast<const CNWControl*>(r.pDest)})
            if (c == control) return &r;
    return nullptr;
}

// Stores each control in the row as soon as it is made, so after a failure the row still lists
// what exists and DeleteRowControls can free it. The send's id goes into each binding, which tells
// this row's level or pan from the same parameter of another send.
HRESULT CMixerSendRows::BuildRow(MixerSendRow& row) {
    CMixerBaseStrip* s = m_strip;
    const DWORD number = DWORD(row.nSendId);
    auto add = [&](CNWControl* c, BOOL focusable) {
        s->AddControl(c, focusable, FALSE);
        return c;
    };
    row.pLevel = static_cast<CNWBitmapKnob*>(add(new CNWBitmapKnob(s, kLevelKnob, kKnobFrames, 1, -1, -1, kKeepKnobSkin), FALSE));
    row.pLevel->SetStyleField(NWS_MOUSETIP, 1);
    HRESULT hr = s->BindStripControl(row.pLevel, mixerparam::kSendLevel, mixersendrows::kUnity, FALSE, FALSE, number);
    if (FAILED(hr)) return hr;
    row.pLevelText = static_cast<CNWBitmapEditControl*>(add(new CNWBitmapEditControl(s, kField, 7), TRUE));
    row.pLevelText->SetStyleField(NWS_VALUETEXT, 1);
    if (FAILED(hr = s->BindStripControl(row.pLevelText, mixerparam::kSendLevel, mixersendrows::kUnity, FALSE, FALSE, number)))
        return hr;
    // A surround source pans inside its own node: its rows carry the level alone.
    const BOOL sourceSurround = s->GetTopology() && s->GetTopology()->IsBusSurround(s->GetId()) == S_OK;
    // Three cases: a surround source gets no pan controls at all, another source sending to a
    // surround bus gets the panner and the LFE bar, and one sending to a stereo bus gets the pan
    // knob with its read-out.
    if (!sourceSurround && row.bSurround && FAILED(hr = BuildSurroundPan(row))) return hr;
    if (!sourceSurround && !row.bSurround) {
        row.pPan = static_cast<CNWBitmapKnob*>(add(new CNWBitmapKnob(s, kPanKnob, kKnobFrames, 1, -1, -1, kKeepKnobSkin), FALSE));
        if (FAILED(hr = s->BindStripControl(row.pPan, mixerparam::kSendPan, 0.5, FALSE, FALSE, number))) return hr;
        row.pPanText = static_cast<CNWBitmapEditControl*>(add(new CNWBitmapEditControl(s, kField, 7), TRUE));
        row.pPanText->SetStyleField(NWS_VALUETEXT, 1);
        if (FAILED(hr = s->BindStripControl(row.pPanText, mixerparam::kSendPan, 0.5, FALSE, FALSE, number))) return hr;
    }
    // The keys switch the send in the graph, each switch a step of the undo history; they show
    // what the graph holds.
    row.pEnable = static_cast<CNWBitmapButton*>(add(new CNWBitmapButton(s, kEnableUp, kEnableDown, 0, FALSE, 0, FALSE), TRUE));
    row.pPrePost = static_cast<CNWBitmapButton*>(add(new CNWBitmapButton(s, kPrePostUp, kPrePostDown, 0, FALSE, 0, FALSE), TRUE));
    row.pDest = static_cast<CNWBitmapDropDownCtrl*>(add(new CNWBitmapDropDownCtrl(s, kDest, 0, 0, 10), TRUE));
    row.pDest->SetArrowFace(TRUE);
    row.pDest->SetStyleField(NWS_VALUETEXT, 1);
    // The two keys have no binding that would set them, so their first state is read from the
    // graph here.
    RefreshSwitches(row);
    return S_OK;
}

HRESULT CMixerSendRows::BuildSurroundPan(MixerSendRow& row) {
    CMixerBaseStrip* s = m_strip;
    const DWORD number = DWORD(row.nSendId);
    // Made for the first surround row and shared by the later ones. The panners get a bare pointer
    // to it, so it has to outlive them; it is not replaced while rows exist.
    if (!m_layout) m_layout = std::make_unique<CTopologySurroundSource>(s->GetTopology());
    row.pSurround = new CNWBitmapSurroundCtrl(s, m_layout.get(), kPannerFace, kPannerSize, kPannerDisabled);
    s->AddControl(row.pSurround, FALSE, FALSE);
    CSurroundConfig* layout = m_layout->GetSurroundConfig();
    // The neutral width follows the speaker layout; with no layout it is 0.
    const double share = layout ? layout->GetSpeakerAngleShare() : 0.0;
    const struct {
        int part;
        PannerParam param;
        double neutral;
    } parts[] = {{kPanAngle, PannerParam::Angle, 0.5},
                 {kPanDistance, PannerParam::Percent, 1.0},
                 {kPanWidth, PannerParam::Width, share},
                 {kPanBalance, PannerParam::FrontRear, 0.5},
                 {kPanMask, PannerParam::LfeMode, 0.0}};
    // The speaker mask is a code on the part's range of 0..65535, not a switch: a two-state
    // binding would round it away.
    for (const auto& p : parts) {
        // Each part is bound by itself under the send's id. That is why DeleteRowControls unbinds
        // the parts, which are not among the row's own controls.
        const HRESULT hr = s->BindStripControl(row.pSurround->GetPart(p.part), PannerParamType(p.param, TRUE), p.neutral,
                                               FALSE, FALSE, number);
        if (FAILED(hr)) return hr;
    }
    row.pLfe = new CNWHorizGradientCtrl(s, kField, 7, CNWHorizGradientCtrl::kBarLeft);
    row.pLfe->SetName(LoadAppText(kLfeCaption));
    row.pLfe->SetBarColor(MixerScreenColor(101), 0.2);
    s->AddControl(row.pLfe, FALSE, FALSE);
    // The sixth binding of a surround row. The LFE amount is a control beside the panner, not one
    // of its parts.
    return s->BindStripControl(row.pLfe, mixerparam::kSendLfe, 0.0, FALSE, FALSE, number);
}

// S_OK promises a node that is not null: a call that succeeds but yields none is turned into
// E_FAIL. Without a topology *node is left as it was.
HRESULT CMixerSendRows::StripNode(IAudioProcessor** node) const {
    CTopologyManager* t = m_strip->GetTopology();
    if (!t) return E_UNEXPECTED;
    *node = nullptr;
    const HRESULT hr = t->GetNode(m_strip->GetId(), node);
    return FAILED(hr) || !*node ? (FAILED(hr) ? hr : E_FAIL) : S_OK;
}

// Needs a topology; callers have one once StripNode has succeeded. An answer other than S_OK, a
// failure included, counts as stereo.
BOOL CMixerSendRows::IsMainOutputStereo(IAudioProcessor* node) const {
    LONG mainStream = -1;
    node->GetOutputStreamId(0, &mainStream);
    // The strip's main output plays in stereo unless it feeds the surround bus.
    return m_strip->GetTopology()->FeedsSurround(m_strip->GetId(), mainStream) != S_OK;
}

// Until the sends have been read the old rows are untouched, so a failure up to there changes
// nothing. After that the plan decides which rows are released, moved or made.
HRESULT CMixerSendRows::RebuildSends() {
    IAudioProcessor* node = nullptr;
    HRESULT hr = StripNode(&node);
    if (FAILED(hr)) return hr;
    CTopologyManager* t = m_strip->GetTopology();
    const LONG owner = m_strip->GetId();
    std::vector<SendNow> sends;
    std::vector<LONG> inputs;
    // The two lists run parallel: inputs[i] belongs to sends[i], and the plan's index for a new
    // row is used in both.
    if (FAILED(hr = ReadStripSends(t, owner, node, &sends, &inputs))) return hr;
    std::vector<SendRowKey> keys;
    for (const MixerSendRow& r : m_sends) {
        // A row whose level lost its binding is made again.
        const BOOL bound = r.pLevel && m_strip->FindBinding(r.pLevel) && m_strip->FindBinding(r.pLevel)->IsConnected();
        // An id of -1 stands for no send, so the plan does not take the unbound row for a match.
        keys.push_back(SendRowKey{bound ? r.nSendId : -1, r.nBusId, r.bSurround});
    }
    const SendRowPlan plan = PlanSendRows(keys, sends);
    // Released rows are blanked, not erased, so the plan's indexes into m_sends stay valid.
    for (size_t k : plan.released) RemoveSendRow(m_sends[k]);
    std::vector<MixerSendRow> rows;
    for (const SendRowPlan::Entry& e : plan.order) {
        if (!e.newRow) {
            // The row's pointers are copied and the source is blanked at once, so that they have a
            // single owner. Without that the clean-up below would delete controls the new list
            // still uses.
            rows.push_back(m_sends[e.index]);
            m_sends[e.index] = MixerSendRow{};
            continue;
        }
        MixerSendRow row;
        row.nSendId = sends[e.index].outputStream;
        row.nBusId = sends[e.index].destinationBus;
        row.nAux = inputs[e.index];
        row.bSurround = sends[e.index].surround;
        hr = BuildRow(row);
        // Added before the result is tested, so a half-made row is owned by the list too and is
        // freed with it.
        rows.push_back(row);
        // A failing binding ends the rebuild with the rows made so far.
        if (FAILED(hr)) break;
    }
    // After a full run the old entries are all blank and this does nothing. After a stop it frees
    // the kept rows not yet moved: with rows A, B, C and a failure on a new send placed after A,
    // rows B and C go here.
    for (MixerSendRow& r : m_sends) RemoveSendRow(r);  // rows of a stopped rebuild
    m_sends.swap(rows);
    for (MixerSendRow& r : m_sends)
        for (CNWControl* c : {static_cast<CNWControl*>(r.pLevel), static_cast<CNWControl*>(r.pEnable),
                              static_cast<CNWControl*>(r.pPrePost), static_cast<CNWControl*>(r.pPan),
                              static_cast<CNWControl*>(r.pLfe), static_cast<CNWControl*>(r.pSurround)})
            if (c) c->SetTag(int(r.nBusId));
    // Made once and kept across rebuilds. They start hidden; LayoutSends decides when there is
    // something to page to.
    if (!m_pUp) {
        m_pUp = new CNWBitmapButton(m_strip, kScrollUp, kScrollUp, 0, TRUE, 0, FALSE);
        m_pDown = new CNWBitmapButton(m_strip, kScrollDown, kScrollDown, 0, TRUE, 0, FALSE);
        m_pUp->SetName(u"Previous Sends");
        m_pDown->SetName(u"Next Sends");
        for (CNWBitmapButton* b : {m_pUp, m_pDown}) {
            m_strip->AddControl(b, FALSE, FALSE);
            b->Show(FALSE);
        }
    }
    if (FAILED(hr)) return hr;
    // Styles cover kept rows as well as new ones, and come before the layout, which measures the
    // controls.
    if (int mode = 1; m_strip->QueryWidthMode(&mode)) ApplyStyles(mode);
    const HRESULT names = UpdateSendNames();
    const HRESULT states = UpdateSendStates();
    // With no sends UpdateSendStates gives S_FALSE, which still counts as success, so removing the
    // last send also lays out and repaints the strip.
    if (SUCCEEDED(names) && SUCCEEDED(states)) {
        for (const MixerSendRow& r : m_sends)
            for (CNWControl* c : {static_cast<CNWControl*>(r.pDest), static_cast<CNWControl*>(r.pEnable),
                                  static_cast<CNWControl*>(r.pPrePost)})
                OnRefresh(c);
        m_strip->OnRecalcLayout();
        m_strip->Invalidate();
    }
    return FAILED(names) ? names : states;
}

// Expects rows that BuildRow finished. A row with no bus (negative id) gets an empty name; a bus
// whose name cannot be read ends the pass, and the rows after it keep their old names.
HRESULT CMixerSendRows::UpdateSendNames() {
    CTopologyManager* t = m_strip->GetTopology();
    if (!t) return E_FAIL;
    for (MixerSendRow& r : m_sends) {
        CString name;
        if (r.nBusId >= 0) {
            const HRESULT hr = t->GetBusName(r.nBusId, &name);
            if (FAILED(hr)) return hr;
        }
        CString text;
        // The bus name is put into the parameter's caption, and knob and read-out get the same
        // result.
        text.Format(LoadAppText(mixersendrows::kLevelName), name.GetString());
        r.pLevel->SetName(text);
        r.pLevelText->SetName(text);
        if (r.pPan) {
            text.Format(LoadAppText(mixersendrows::kPanName), name.GetString());
            r.pPan->SetName(text);
            r.pPanText->SetName(text);
        }
        r.pDest->SetName(name);
        r.pDest->SetText(name);
    }
    return S_OK;
}

// Locks the pan controls of sends whose pan is taken from the strip. The pan link, the tap point
// and the kind of the main output are read from the graph afresh, so it can be called after any
// change to one of them.
HRESULT CMixerSendRows::UpdateSendStates() {
    if (m_sends.empty()) return S_FALSE;
    IAudioProcessor* node = nullptr;
    const HRESULT hr = StripNode(&node);
    if (FAILED(hr)) return hr;
    CTopologyManager* t = m_strip->GetTopology();
    const LONG owner = m_strip->GetId();
    const BOOL stereoMain = IsMainOutputStereo(node);
    for (MixerSendRow& r : m_sends) {
        const LONG s = OutputIndexOf(r.nSendId);
        if (r.pSurround) {
            // The panner shows the width of a stereo send.
            DWORD channels = 0;
            if (s >= 0 && SUCCEEDED(node->GetOutputStreamChannels(s, &channels)))
                r.pSurround->SetChannelCount(channels);
            if (s < 0) continue;
            // A post-fader send whose pan follows a surround main output pans as the strip does.
            const BOOL locked = t->IsOutputSendPanLinked(owner, s) == S_OK && IsSendTapSet(t, owner, s) != S_OK && !stereoMain;
            r.pSurround->Enable(!locked);
            r.pLfe->Enable(!locked);
            continue;
        }
        // Rows of a surround source have neither panner nor pan knob, and a send without an output
        // index cannot be asked about.
        if (!r.pPan || s < 0) continue;
        // Enabled first and locked again below, so a lock left by an earlier state is lifted when
        // its conditions no longer hold.
        r.pPan->Enable(TRUE);
        r.pPanText->Enable(TRUE);
        // A post-fader send whose pan follows the strip's pan has no pan of its own to set.
        const BOOL follows = t->IsOutputSendPanLinked(owner, s) == S_OK;
        const BOOL post = IsSendTapSet(t, owner, s) != S_OK;
        // The mirror of the panner's rule: linked and after the fader, the knob is locked when the
        // main output is stereo, the panner when it is surround. A linked knob on a strip with a
        // surround main stays usable.
        if (follows && post && stereoMain) {
            r.pPan->Enable(FALSE);
            r.pPanText->Enable(FALSE);
        }
    }
    return S_OK;
}

// Mode 0 is the narrow strip. No manager or a failed query counts as wide.
BOOL CMixerSendRows::IsWide() const {
    int mode = 1;
    CMixerManager* m = m_strip->GetManager();
    return !(m && SUCCEEDED(m->GetStripWidthMode(m_strip->GetId(), &mode)) && mode == 0);
}

// Gives the rows that fit in the module's present state, not the number of sends. Without a
// manager it is 0 and the Tab handlers leave the focus alone.
int CMixerSendRows::VisibleCount() const {
    const CMixerManager* m = m_strip->GetManager();
    return m ? RowsOfState(m->GetModuleState(4)) : 0;
}

// Places the rows from m_nFirstSend on and hides the others. It does nothing before the strip has
// a window, and sizes are read from the controls, so skins must be set first.
void CMixerSendRows::LayoutSends() {
    const CMixerManager* mgr = m_strip->GetManager();
    if (!mgr || !m_strip->GetSafeHwnd()) return;
    const int m = mgr->GetModuleState(4);
    const int top = mgr->GetModuleTop(4), height = mgr->GetModuleHeight(4);
    const int v = VisibleCount();
    const int count = int(m_sends.size());
    // State 0 skips the division and gives no pitch. Otherwise the height is shared evenly: 240
    // pixels for 3 rows give 80, so with top at 100 the rows start at 104, 184 and 264.
    const int pitch = m == 0 ? 0 : height / RowsOfState(m);
    // Corrects the scroll place after sends were removed or the state changed. With 5 sends and 3
    // visible it may run from 0 to 2, so 4 becomes 2; with fewer sends than fit it becomes 0.
    m_nFirstSend = std::clamp(m_nFirstSend, 0, std::max(0, count - v));
    RECT client{};
    m_strip->GetClientRect(&client);
    const RECT r{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    const int bw = mixersendrows::WidthOf(m_pUp);
    if (m_pUp && m_pDown) {
        // Each arrow shows only when there is a row in its direction: with 5 sends, 3 visible and
        // the first at 1, both show; at 2 the down arrow goes.
        const BOOL paging = m != 0 && count > v;
        m_pUp->Show(paging && m_nFirstSend > 0);
        m_pDown->Show(paging && m_nFirstSend + v < count);
        CMixerBaseStrip::PlaceControl(m_pUp, r.right - bw, top + 4);
        CMixerBaseStrip::PlaceControl(m_pDown, r.right - bw, top + height - mixersendrows::HeightOf(m_pDown));
    }
    const BOOL wide = IsWide();
    int y = top + 4;
    for (int i = 0; i < count; ++i) {
        MixerSendRow& row = m_sends[size_t(i)];
        // y moves on only after a placed row, so the first visible row lands at the top whatever
        // its index.
        const BOOL placed = i >= m_nFirstSend && i < m_nFirstSend + v && y < top + 2 + height;
        const BOOL shown = placed && m != 0 && y > -2;
        // Visibility is set for all rows, before the unplaced ones are skipped below; otherwise a
        // row scrolled out would stay on screen at its old place.
        for (CNWControl* c : {static_cast<CNWControl*>(row.pLevel), static_cast<CNWControl*>(row.pPan),
                              static_cast<CNWControl*>(row.pSurround), static_cast<CNWControl*>(row.pEnable),
                              static_cast<CNWControl*>(row.pPrePost), static_cast<CNWControl*>(row.pDest)})
            if (c) c->Show(shown);
        // A row with an LFE bar has a panner too, since BuildSurroundPan makes the panner first.
        // The bar is hidden when the panner reports no LFE.
        if (row.pLfe) row.pLfe->Show(shown && row.pSurround->HasLfe());
        for (CNWControl* c : {static_cast<CNWControl*>(row.pLevelText), static_cast<CNWControl*>(row.pPanText)})
            if (c) c->Show(shown && wide);
        if (!placed) continue;
        CMixerBaseStrip::PlaceControl(row.pDest, r.left, y, r.right - bw - r.left);
        const int knob = mixersendrows::WidthOf(row.pLevel);
        // Kept at one pixel or more, as a very narrow client area would make the difference zero
        // or negative.
        const int textWidth = std::max(1, int(r.right - knob - bw - r.left));
        const int y1 = y + mixersendrows::HeightOf(row.pDest) + 2;
        const int x = r.left + knob;
        CMixerBaseStrip::PlaceControl(row.pLevel, r.left, y1);
        CMixerBaseStrip::PlaceControl(row.pLevelText, x, y1, textWidth);
        // Wide strips put the two keys side by side under the level read-out. Narrow ones hide the
        // read-out, so the keys are stacked in its place beside the knob.
        if (wide) {
            const int ky = y1 + 3 + mixersendrows::HeightOf(row.pLevelText);
            CMixerBaseStrip::PlaceControl(row.pEnable, x, ky);
            CMixerBaseStrip::PlaceControl(row.pPrePost, x + mixersendrows::WidthOf(row.pEnable) + 2, ky);
        } else {
            CMixerBaseStrip::PlaceControl(row.pEnable, x, y1 + 4);
            CMixerBaseStrip::PlaceControl(row.pPrePost, x, y1 + 4 + mixersendrows::HeightOf(row.pEnable));
        }
        if (row.pSurround) {
            // The panner under the level, the LFE bar to its right, their feet in line.
            const int y2 = y1 + mixersendrows::HeightOf(row.pLevel) + 2;
            CMixerBaseStrip::PlaceControl(row.pSurround, r.left, y2);
            // Read after the panner has been placed, because the bar's position is taken from the
            // panner's new right and bottom edges.
            const RECT p = row.pSurround->GetRect();
            CMixerBaseStrip::PlaceControl(row.pLfe, p.right + 1, p.bottom - mixersendrows::HeightOf(row.pLfe) + 1,
                                          std::max(1, int(r.right - p.right - 1)));
        }
        if (row.pPan) {
            const int y2 = y1 + mixersendrows::HeightOf(row.pLevel) + 2;
            // The read-out's foot is aligned with the knob's: beside a knob 30 pixels high, a
            // 14-pixel read-out starts 16 below the knob's top.
            CMixerBaseStrip::PlaceControl(row.pPan, r.left, y2);
            CMixerBaseStrip::PlaceControl(row.pPanText, r.left + mixersendrows::WidthOf(row.pPan),
                                          y2 + mixersendrows::HeightOf(row.pPan) - mixersendrows::HeightOf(row.pPanText),
                                          textWidth);
        }
        y += pitch;
    }
    // The controls moved: the Tab order follows their new places.
    m_strip->InvalidateTabOrder();
}

// Reads the graph and writes the keys, never the other way. The enabled state is asked by stream
// id, the tap by output index; a send with no index now shows as after the fader.
void CMixerSendRows::RefreshSwitches(const MixerSendRow& row) {
    CTopologyManager* t = m_strip->GetTopology();
    if (!t) return;
    const LONG owner = m_strip->GetId();
    if (row.pEnable) row.pEnable->SetValue(IsBusOutputEnabled(t, owner, row.nSendId) == S_OK ? 1.0 : 0.0, FALSE);
    if (row.pPrePost) {
        const LONG s = OutputIndexOf(row.nSendId);
        // Lit after the fader, dark before it.
        row.pPrePost->SetValue(s >= 0 && IsSendTapSet(t, owner, s) == S_OK ? 0.0 : 1.0, FALSE);
    }
}

BOOL CMixerSendRows::OnRefresh(CNWControl* control) {
    const MixerSendRow* row = RowOf(control);
    // The paging buttons have nothing to refresh but are claimed, so the strip does not look
    // further. The null test keeps a null control from matching buttons not made yet.
    if (!row) return control && (control == m_pUp || control == m_pDown);
    if (control == row->pEnable || control == row->pPrePost) {
        RefreshSwitches(*row);
    } else if (control == row->pDest) {
        CString name;
        if (CTopologyManager* t = m_strip->GetTopology(); t && row->nBusId >= 0) t->GetBusName(row->nBusId, &name);
        row->pDest->SetName(name);
        row->pDest->SetText(name);
    }
    // TRUE for the other row controls too, though nothing is done for them here: the answer says
    // whose control it is.
    return TRUE;
}

void CMixerSendRows::ApplyStyles(int widthMode) {
    CNWControlColors knob = CMixerBaseStrip::SharedStyle(3);
    // Clears the two-bit field before setting it. Narrow strips hide the read-outs, so there the
    // knobs get the mouse tip value 1; wide ones get 0.
    knob.style = (knob.style & ~(3u << NWS_MOUSETIP)) | (widthMode == 0 ? 1u : 0u) << NWS_MOUSETIP;
    const CNWControlColors panner = CMixerBaseStrip::PannerStyle();
    for (MixerSendRow& r : m_sends) {
        for (CNWControl* c : {static_cast<CNWControl*>(r.pLevel), static_cast<CNWControl*>(r.pPan)})
            if (c) c->SetColors(&knob);
        CMixerBaseStrip::ApplySharedStyle(r.pLfe, 3);
        if (r.pSurround) r.pSurround->SetColors(&panner);
        CMixerBaseStrip::ApplySharedStyle(r.pLevelText, 10);
        CMixerBaseStrip::ApplySharedStyle(r.pPanText, 10);
        CMixerBaseStrip::ApplySharedStyle(r.pEnable, 2);
        CMixerBaseStrip::ApplySharedStyle(r.pPrePost, 2);
        CMixerBaseStrip::ApplySharedStyle(r.pDest, 8);
    }
    // A local copy is changed, so the shared style keeps its focus border for the other controls
    // that use it.
    CNWControlColors scroll = CMixerBaseStrip::SharedStyle(0);
    scroll.style &= ~(3u << NWS_FOCUSBORDER);
    for (CNWBitmapButton* b : {m_pUp, m_pDown})
        if (b) b->SetColors(&scroll);
}

// TRUE means the command was taken, even if nothing changed; FALSE leaves it to the caller.
BOOL CMixerSendRows::OnCommand(CNWControl* control) {
    if (!control) return FALSE;
    if (control == m_pUp || control == m_pDown) {
        const int v = VisibleCount();
        // One click moves by one row and stops at both ends: with 5 sends and 3 visible the last
        // stop is 2. LayoutSends then places the rows and updates the arrows.
        if (control == m_pUp) m_nFirstSend = std::max(0, m_nFirstSend - 1);
        else m_nFirstSend = std::min(std::max(0, int(m_sends.size()) - v), m_nFirstSend + 1);
        m_strip->OnRecalcLayout();
        m_strip->Invalidate();
        return TRUE;
    }
    const MixerSendRow* row = RowOf(control);
    if (!row) return FALSE;
    CFenwirthDoc* doc = m_strip->GetDocument();
    CTopologyManager* t = m_strip->GetTopology();
    // Copied out because the row may be rebuilt as soon as a step below runs.
    const LONG owner = m_strip->GetId(), send = row->nSendId;
    if (control == row->pEnable || control == row->pPrePost) {
        // While recording the click is swallowed without effect.
        if (!doc || !t || IsProgramRecording()) return TRUE;
        if (control == row->pEnable) {
            // The new state is the opposite of what the graph holds, not of what the key shows, so
            // a key that lags behind cannot repeat the old state.
            SetSendEnabled(doc, owner, send, IsBusOutputEnabled(t, owner, send) != S_OK);
        } else {
            const LONG s = OutputIndexOf(send);
            if (s >= 0) SetSendPreFader(doc, owner, send, IsSendTapSet(t, owner, s) != S_OK);
        }
        // The row may be gone when the step's notice rebuilt the rows.
        if (const MixerSendRow* now = RowOf(control)) {
            RefreshSwitches(*now);
            UpdateSendStates();
        }
        m_strip->Invalidate();
        return TRUE;
    }
    if (control == row->pDest) {
        ShowDestinationMenu(*row);
        return TRUE;
    }
    // The level and pan read-outs and knobs are the strip's bound controls.
    return FALSE;
}

// The destination opens the same menu on a right click as on a left one. Levels, keys and the LFE
// bar give FALSE and are left to the caller.
BOOL CMixerSendRows::OnContextMenu(CNWControl* control) {
    const MixerSendRow* row = RowOf(control);
    if (!row) return FALSE;
    if (control == row->pDest) {
        ShowDestinationMenu(*row);
        return TRUE;
    }
    if (control == row->pPan || control == row->pPanText || control == row->pSurround) {
        ShowPanMenu(*row, control);
        return TRUE;
    }
    return FALSE;
}

void CMixerSendRows::ShowDestinationMenu(const MixerSendRow& row) {
    CFenwirthDoc* doc = m_strip->GetDocument();
    CTopologyManager* t = m_strip->GetTopology();
    if (!doc || !t || IsProgramRecording()) return;
    CBusEnum buses(t);
    LONG n = 0;
    // If the list cannot be built n stays 0, and the menu still offers the new buses and the
    // deletion.
    if (SUCCEEDED(buses.Build(m_strip->GetId(), 0xF, -1))) buses.GetCount(&n);
    CMenu menu, destinations;
    if (!menu.CreatePopupMenu() || !destinations.CreatePopupMenu()) return;
    for (LONG i = 0; i < n; ++i) {
        CString name;
        LONG id = -1, kind = 0;
        if (FAILED(buses.GetAt(i, &name, &id, &kind)) || id < 0) continue;
        // The bus id is carried in the command id, as kCmdFirstBus plus the id, and subtracted
        // again after the choice: bus 7 is kCmdFirstBus + 7. The present destination is checked.
        destinations.AppendMenu(MF_STRING | (id == row.nBusId ? MF_CHECKED : 0), UINT(id) + kCmdFirstBus, name);
    }
    destinations.AppendMenu(MF_SEPARATOR);
    // At the project's bus limit the two entries are grayed, while rerouting to an existing bus
    // stays possible.
    const UINT add = doc->CanInsertBus() ? 0 : MF_GRAYED;
    destinations.AppendMenu(MF_STRING | add, kCmdNewStereoBus, LoadAppText(mixersendrows::kNewStereoBus));
    destinations.AppendMenu(MF_STRING | add, kCmdNewSurroundBus, LoadAppText(mixersendrows::kNewSurroundBus));
    // Detach hands the submenu to the parent menu, which destroys it with itself. Without it both
    // CMenu objects would destroy the same handle.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(destinations.Detach()), LoadAppText(mixersendrows::kDestinationMenu));
    menu.AppendMenu(MF_STRING, kCmdDeleteSend, LoadAppText(mixersendrows::kDeleteSend));
    const RECT r = row.pDest->GetRect();
    POINT at{r.right, r.bottom};
    m_strip->ClientToScreen(&at);
    const UINT chosen = UINT(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, m_strip));
    const LONG owner = m_strip->GetId(), send = row.nSendId, current = row.nBusId;
    // Each choice is one step of the undo history; the step's notices rebuild the rows.
    if (chosen == kCmdDeleteSend) {
        DeleteSend(doc, owner, send);
    } else if (chosen == kCmdNewStereoBus || chosen == kCmdNewSurroundBus) {
        RerouteSend(doc, owner, send, chosen == kCmdNewStereoBus ? -1 : -2);
    } else if (chosen >= kCmdFirstBus && LONG(chosen - kCmdFirstBus) != current) {
        RerouteSend(doc, owner, send, LONG(chosen - kCmdFirstBus));
    }
}

// For a surround row the full parameter menu is tried first; only when it cannot be built does the
// short menu below appear. The pan knob and its read-out go straight to the short one.
void CMixerSendRows::ShowPanMenu(const MixerSendRow& row, CNWControl* control) {
    CTopologyManager* t = m_strip->GetTopology();
    if (!t) return;
    const LONG owner = m_strip->GetId();
    const LONG s = OutputIndexOf(row.nSendId);
    if (s < 0) return;
    const BOOL track = mixersendrows::IsTrackStrip(m_strip);
    const UINT id = track ? kCmdPanFollowsTrack : kCmdPanFollowsBus;
    IAudioProcessor* node = nullptr;
    const BOOL haveNode = SUCCEEDED(StripNode(&node));
    const BOOL stereoMain = haveNode && IsMainOutputStereo(node);
    // Following the strip's pan means nothing before the fader, nor where the strip's main output
    // pans otherwise than the send (stereo against surround).
    CNWBitmapSurroundCtrl* panner = control == row.pSurround ? row.pSurround : nullptr;
    // The entry is live only after the fader and when main output and send pan alike: the panner
    // needs a surround main, the knob a stereo one.
    const BOOL usable = IsSendTapSet(t, owner, s) != S_OK && (panner ? !stereoMain : stereoMain);
    // The check mark shows the stored link even when the entry is grayed.
    const UINT follow = MF_STRING | (t->IsOutputSendPanLinked(owner, s) == S_OK ? MF_CHECKED : 0) | (usable ? 0 : MF_GRAYED);
    const RECT r = control->GetRect();
    POINT at = panner ? POINT{r.right, r.bottom} : POINT{r.left, r.top};
    m_strip->ClientToScreen(&at);
    // Stays 2 when the node cannot be asked, so the menu treats the source as mono only on a
    // definite answer of 1.
    DWORD channels = 2;
    if (haveNode) node->GetOutputStreamChannels(s, &channels);
    if (panner && ShowSurroundPanMenu(row, panner, at, follow, id, channels == 1)) return;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    // Without its five bindings a surround row's menu has the panner's speakers alone.
    if (panner) {
        panner->AddSpeakerMenuItems(-1, &menu);
        if (menu.GetMenuItemCount() > 0) menu.DeleteMenu(0, MF_BYPOSITION);  // the list's own leading separator
        menu.AppendMenu(MF_SEPARATOR);
    }
    menu.AppendMenu(follow, id, LoadAppText(id));
    const UINT chosen = UINT(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, m_strip));
    // The menu lets messages through while it is open, so a rebuild may have deleted the control.
    // ToggleSendFlag and the speaker branch both look it up again by address before it is used.
    if (chosen == kCmdPanFollowsTrack || chosen == kCmdPanFollowsBus) ToggleSendFlag(control);
    else if (panner && RowOf(panner) && chosen >= kSpeakerMenuFirst && chosen <= kSpeakerMenuLast)
        panner->OnSpeakerMenuCommand(chosen);
}

// FALSE means that no menu was shown and the caller may show its own. Dismissing the menu or
// dropping a stale choice returns TRUE, so no second menu follows.
BOOL CMixerSendRows::ShowSurroundPanMenu(const MixerSendRow& row, CNWBitmapSurroundCtrl* panner, POINT at,
                                         UINT followFlags, UINT followId, BOOL monoSource) {
    // The LFE bar takes the LFE's place among the five: the mode goes with the speaker items.
    CNWControl* controls[parammenu::kSurroundParams] = {panner->GetPart(kPanAngle), panner->GetPart(kPanDistance),
                                                        panner->GetPart(kPanWidth), row.pLfe,
                                                        panner->GetPart(kPanBalance)};
    // five[k] belongs to controls[k], in the order angle, distance, width, LFE, balance; the check
    // after the menu relies on that pairing. A control without a binding leaves null.
    CWidgetParamConnection* five[parammenu::kSurroundParams] = {};
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        const CMixerControlBinding* b = controls[k] ? m_strip->FindBinding(controls[k]) : nullptr;
        five[k] = b ? b->GetConnection() : nullptr;
    }
    CSurroundParamMenu menu(dynamic_cast<CFenwirthMFCDoc*>(m_strip->GetDocument()), five);
    if (!menu.Build(panner, monoSource, panner->HasLfe())) return FALSE;
    ::AppendMenuW(menu.Popup(), MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu.Popup(), followFlags, followId, LoadAppText(followId));
    // Copied before the menu opens, because the row reference must not be used after a rebuild.
    const LONG send = row.nSendId;
    const UINT chosen = m_strip->TrackControlMenu(menu.Popup(), at, menu.ColourMenus());
    if (!chosen) return TRUE;
    // A notice while the menu was open may have rebuilt the rows or their bindings.
    if (!RowOf(panner)) return TRUE;
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        const CMixerControlBinding* b = m_strip->FindBinding(controls[k]);
        // The menu works on the connections gathered before it opened. If one was replaced
        // meanwhile, the choice is dropped rather than applied to the old one.
        if (!b || b->GetConnection() != five[k]) return TRUE;
    }
    if (chosen == CSurroundParamMenu::kPannerView) OpenPopupPannerFor(m_strip->GetDocument(), m_strip->GetId(), send);
    else if (chosen == kCmdPanFollowsTrack || chosen == kCmdPanFollowsBus) ToggleSendFlag(panner);
    else if (menu.Handle(chosen, panner)) m_strip->Invalidate();
    return TRUE;
}

// Takes the control instead of a row, so that it can be called after a menu and find the row as it
// is now.
void CMixerSendRows::ToggleSendFlag(CNWControl* control) {
    if (!control || IsProgramRecording()) return;
    const MixerSendRow* row = RowOf(control);
    CTopologyManager* t = m_strip->GetTopology();
    CFenwirthDoc* doc = m_strip->GetDocument();
    if (!row || !t || !doc) return;
    const LONG owner = m_strip->GetId();
    const LONG s = OutputIndexOf(row->nSendId);
    if (s < 0) return;
    // One step of the undo history, as the track window's switch.
    const BOOL follow = t->IsOutputSendPanLinked(owner, s) != S_OK;
    // A result other than exactly S_OK, S_FALSE included, ends here with no refresh and no notice
    // to the views.
    if (SetSendPanFollows(doc, owner, row->nSendId, follow) != S_OK) return;
    // The link decides whether the pan controls are locked, so they are updated before the
    // repaint.
    UpdateSendStates();
    m_strip->Invalidate();
    doc->NotifyViews(nullptr, mixersendrows::IsTrackStrip(m_strip) ? mixersendrows::kHintTrackState
                                                                    : mixersendrows::kHintBusState,
                     owner);
}

// Marks the end of a row in Tab order for both focus functions; they must agree on it for Tab and
// its reverse to meet at the same control.
CNWControl* CMixerSendRows::LastStop(const MixerSendRow& row) {
    // The pan read-out where the row shows one (wide strips), else the pre/post key.
    if (row.pPanText && row.pPanText->IsVisible()) return row.pPanText;
    return row.pPrePost;
}

// Scrolls one row when Tab leaves the last visible row. With 5 sends, 3 visible and the first at
// 0, leaving row 2 makes the first 1 and focuses row 3's destination. FALSE means the focus is
// elsewhere or no row follows, and the normal Tab order applies.
BOOL CMixerSendRows::FocusNext() {
    CNWControl* focus = m_strip->GetFocusControl();
    const int v = VisibleCount();
    const int last = m_nFirstSend + v - 1;
    if (!focus || v <= 0 || last + 1 >= int(m_sends.size()) || last < 0) return FALSE;
    const MixerSendRow& row = m_sends[size_t(last)];
    if (focus != LastStop(row)) return FALSE;
    ++m_nFirstSend;
    // The layout comes before the focus, since the row to be focused is hidden until it has been
    // placed.
    m_strip->OnRecalcLayout();
    m_strip->SetFocusControl(m_sends[size_t(last + 1)].pDest, TRUE);
    m_strip->Invalidate();
    return TRUE;
}

// The way back: from the destination of the first visible row it scrolls up by one and enters the
// revealed row at its last stop. At the top of the list it gives FALSE.
BOOL CMixerSendRows::FocusPrevious() {
    CNWControl* focus = m_strip->GetFocusControl();
    if (!focus || m_nFirstSend <= 0 || size_t(m_nFirstSend) >= m_sends.size()) return FALSE;
    if (focus != m_sends[size_t(m_nFirstSend)].pDest) return FALSE;
    --m_nFirstSend;
    m_strip->OnRecalcLayout();
    const MixerSendRow& row = m_sends[size_t(m_nFirstSend)];
    // LastStop is asked after the layout because it tests whether the pan read-out is visible, and
    // that row was hidden until then.
    m_strip->SetFocusControl(LastStop(row), TRUE);
    m_strip->Invalidate();
    return TRUE;
}
