/*
 * Keeps a strip's rows of send controls matched to the sends the audio graph reports for its track
 * or bus. Build reads the graph through ReadStripSends, has PlanSendRows compare the result with
 * m_rows, destroys the released rows, carries the kept ones over and makes controls for the new
 * ones. The strip and factory given to Build are stored, and Release and RefreshNames work through
 * them later. The rows own their controls, so a control pointer taken from a row must not be held
 * across Build or ReleaseAll.
 */
#include "app/views/strips/StripSendRows.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/documents/KeptGroups.h"
#include "app/views/strips/SendRowPlan.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/controls/TVBusSendButtons.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "ui/controls/NWControlSite.h"

// Build passes these kinds to the factory, and CTVStripSends::CreateControl both compares them and
// hands the same GUID on as the control's parameter, so a changed value changes what the control
// is bound to.
const GUID CTVStripSendRows::kLevel = {0x934C883C, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID CTVStripSendRows::kEnable = {0xE86E49D7, 0x898C, 0x462F, {0x98, 0x80, 0x66, 0xDB, 0xD3, 0x95, 0xA0, 0xAD}};
const GUID CTVStripSendRows::kPrePost = {0xE1B532A8, 0x5AB9, 0x47D5, {0x8C, 0xD8, 0x53, 0x9F, 0x68, 0x88, 0xF3, 0xD6}};
const GUID CTVStripSendRows::kPan = {0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID CTVStripSendRows::kSurroundPanner = {0x638B2CDA, 0x96FB, 0x412B, {0x81, 0xE0, 0xCB, 0x98, 0x98, 0xB6, 0xAE, 0xBC}};
const GUID CTVStripSendRows::kLfe = {0x897B6960, 0x9F58, 0x46B0, {0xA7, 0x5E, 0xC5, 0x3E, 0xF4, 0x43, 0x9D, 0x0F}};

namespace {
constexpr UINT kSendLevelName = 17087, kSendPanName = 17082;
// A destination the graph does not place stands after every bus.
constexpr LONG kSendRowsUnplaced = 0x7FFFFFFF;
}  // namespace

// Releasing a row calls through m_strip and m_factory, so both must still be alive here unless
// ReleaseAll has already emptied the rows.
CTVStripSendRows::~CTVStripSendRows() { ReleaseAll(); }

// With panning, the members add up to the body width, less one pixel when the halving drops a
// remainder. For cw 6, unit 6 and b 200: enable 24, prePost 36, l = (200 - 30 - 48 + 6) / 2 = 64,
// level and pan 70 each, together 200. Without panning, level takes 200 - 24 - 36 = 140. The name
// line is 176, the body without the enable column.
CTVStripSendRows::Widths CTVStripSendRows::RowWidths(int cw, int unit, int b, BOOL panning) {
    const int e = 8 * cw;
    Widths w{};
    w.enable = 5 * cw - 6;
    w.prePost = e - 2 * unit;
    const int l = (b - 5 * cw - e + 6) / 2;
    if (panning) {
        w.level = w.pan = l + unit;
    } else {
        w.level = b - w.enable - w.prePost;
        w.pan = 0;
    }
    w.name = b - w.enable;
    return w;
}

void CTVStripSendRows::Release(CTVSendRow& row) {
    CNWControlSite* site = m_strip;
    for (CNWControl* c : {row.pan, row.panner, row.lfe, static_cast<CNWControl*>(row.enable), row.level,
                          static_cast<CNWControl*>(row.prePost), static_cast<CNWControl*>(row.name)}) {
        if (!c) continue;
        // The control leaves the strip before it is destroyed, so the strip is not left holding a
        // dead pointer. Resetting the row afterwards makes a second Release of it do nothing.
        if (site) site->RemoveControl(c);
        if (m_factory) m_factory->DestroyControl(c);
        else delete c;
    }
    row = CTVSendRow{};
}

void CTVStripSendRows::ReleaseAll() {
    for (CTVSendRow& r : m_rows) Release(r);
    m_rows.clear();
}

const CTVSendRow* CTVStripSendRows::RowOfStream(LONG stream) const {
    for (const CTVSendRow& r : m_rows)
        if (r.stream == stream) return &r;
    return nullptr;
}

HRESULT ReadStripSends(CTopologyManager* t, LONG owner, IAudioProcessor* node, std::vector<SendNow>* sends,
                       std::vector<LONG>* inputs) {
    if (!t || !node || !sends || !inputs) return E_POINTER;
    sends->clear();
    inputs->clear();
    DWORD outputs = 0;
    HRESULT hr = node->GetOutputStreamCount(&outputs);
    if (FAILED(hr)) return hr;
    // Output 0 is not a send, so a node with no outputs or just one gives empty lists.
    for (LONG pos = 1; pos < LONG(outputs); ++pos) {
        SendNow s;
        if (FAILED(hr = node->GetOutputStreamId(pos, &s.outputStream))) return hr;
        LONG peer = -1, peerInput = -1;
        // A send without a connection is no error: it is still listed, with input -1 and the
        // unplaced position, so it gets a row too.
        if (SUCCEEDED(t->GetConnection(owner, s.outputStream, &peer, &peerInput))) {
            s.destinationBus = peer;
            s.surround = t->IsBusSurround(peer) == S_OK;
            LONG index = 0;
            s.busPosition = SUCCEEDED(FindBusIndex(t, peer, &index, TRUE)) ? index : kSendRowsUnplaced;
        } else {
            s.busPosition = kSendRowsUnplaced;
        }
        // Both vectors grow together, so one index finds a send and its destination input; Build
        // relies on this.
        sends->push_back(s);
        inputs->push_back(peerInput);
    }
    return S_OK;
}

HRESULT CTVStripSendRows::Build(CTVStripBase* strip, CTVControlFactory* factory, ISendRowMenuHost* host, int h,
                                int bodyWidth) {
    m_strip = strip;
    m_factory = factory;
    CTopologyManager* t = StripTopology(strip);
    if (!strip || !factory || !t) return E_UNEXPECTED;
    const LONG owner = strip->GetStripId();
    IAudioProcessor* node = nullptr;
    HRESULT hr = t->GetNode(owner, &node);
    if (FAILED(hr) || !node) {
        // No node: no sends.
        ReleaseAll();
        return FAILED(hr) ? hr : E_FAIL;
    }
    std::vector<SendNow> sends;
    std::vector<LONG> inputs;
    // Returning here leaves the present rows untouched, since nothing has been released yet.
    if (FAILED(hr = ReadStripSends(t, owner, node, &sends, &inputs))) return hr;
    std::vector<SendRowKey> keys;
    // The keys stand in the order of m_rows, which lets the plan's indices for released and kept
    // rows be used on m_rows directly.
    for (const CTVSendRow& r : m_rows) keys.push_back(SendRowKey{r.stream, r.destinationBus, r.surround});
    const SendRowPlan plan = PlanSendRows(keys, sends);
    // A row made again for a send that is still there (its destination changed) joins the groups
    // of the row it replaces, which only its controls held: the project saves as before.
    CFenwirthDoc* doc = strip->GetProjectDocument();
    CKeptGroups kept;
    for (size_t k : plan.released) kept.Keep(doc, t->BusObject(owner), m_rows[k].stream);
    // Released rows are blanked in place, not erased, so the plan's other indices into m_rows stay
    // valid.
    for (size_t k : plan.released) Release(m_rows[k]);
    kept.Restore(doc);
    std::vector<CTVSendRow> rows;
    const int cw = std::max(1, CNWControl::CharsToPixels(1));
    for (const SendRowPlan::Entry& e : plan.order) {
        if (!e.newRow) {
            rows.push_back(m_rows[e.index]);
            // Blanking the old slot passes ownership to the copy; otherwise the final Release loop
            // would destroy controls that are still in use.
            m_rows[e.index] = CTVSendRow{};
            continue;
        }
        const SendNow& s = sends[e.index];
        CTVSendRow row;
        row.stream = s.outputStream;
        row.destinationBus = s.destinationBus;
        row.destinationInput = inputs[e.index];
        row.surround = s.surround;
        const int param = int(s.outputStream);
        // A surround send has its panner and LFE bar where a stereo send has its pan bar; where the
        // strip pans no sends, its level takes their room.
        const Widths w = RowWidths(cw, cw, bodyWidth, TRUE);
        // The factory returns null for a kind the strip does not offer. The member then stays
        // null, which is why other code tests each pointer before using it.
        auto make = [&](const GUID& kind, int width) {
            CNWControl* c = factory->CreateControl(kind, strip, param);
            if (!c) return c;
            c->SetSize(SIZE{width, h}, FALSE);
            strip->AddControl(c, TRUE, FALSE);
            return c;
        };
        row.enable = static_cast<CTVBusEnableButton*>(make(kEnable, w.enable));
        row.prePost = static_cast<CTVBusPrePostButton*>(make(kPrePost, w.prePost));
        row.level = make(kLevel, w.level);
        if (row.surround) {
            // The panner gets two thirds of the pan width and the LFE bar the remainder, so no
            // pixel is lost: a width of 70 splits into 46 and 24.
            row.panner = make(kSurroundPanner, 2 * w.pan / 3);
            if (row.panner) row.lfe = make(kLfe, w.pan - 2 * w.pan / 3);
        } else {
            row.pan = make(kPan, w.pan);
        }
        // A missing panner on a surround row means the strip pans no sends, so the level is
        // widened, from 70 to 140 in the example at RowWidths.
        if (row.level && row.surround && !row.panner)
            row.level->SetSize(SIZE{RowWidths(cw, cw, bodyWidth, FALSE).level, h}, FALSE);
        row.name = new CTVBusSendNameCtrl(strip, strip, int(owner), param, host);
        row.name->SetSize(SIZE{w.name, h}, FALSE);
        strip->AddControl(row.name, FALSE, FALSE);
        rows.push_back(row);
    }
    kept.DropWaiting(doc);
    m_rows.swap(rows);
    for (CTVSendRow& r : rows) Release(r);  // none left: every kept row was moved out
    for (CTVSendRow& r : m_rows)
        for (CNWControl* c : {r.level, r.pan, r.panner, r.lfe, static_cast<CNWControl*>(r.enable),
                              static_cast<CNWControl*>(r.prePost)})
            if (c) c->SetTag(int(r.destinationBus));
    return RefreshNames();
}

HRESULT CTVStripSendRows::RefreshNames() {
    CTopologyManager* t = StripTopology(m_strip);
    if (!t) return E_UNEXPECTED;
    for (CTVSendRow& r : m_rows) {
        CString name;
        // A row without a destination keeps an empty name, which is still formatted into its bar
        // texts. A failing lookup ends the loop, leaving later rows with their old texts.
        if (r.destinationBus >= 0) {
            const HRESULT hr = t->GetBusName(r.destinationBus, &name);
            if (FAILED(hr)) return hr;
        }
        if (r.name) r.name->Refresh();
        CString text;
        if (r.level) {
            text.Format(LoadAppText(kSendLevelName), static_cast<LPCWSTR>(name));
            r.level->SetName(text);
        }
        if (r.pan) {
            text.Format(LoadAppText(kSendPanName), static_cast<LPCWSTR>(name));
            r.pan->SetName(text);
        }
    }
    return S_OK;
}

BOOL CTVStripSendRows::HitTest(int x, int y, int* row) const {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const CTVSendRow& r = m_rows[i];
        if (!r.name || !r.name->IsVisible()) continue;
        const RECT& n = r.name->GetRect();
        // The grip is a square as wide as the name line is high. A name from x 24 to 200 and y 10
        // to 26 has its grip from x 184; PtInRect leaves out the right and bottom edges, so x 200
        // misses.
        const RECT grip{n.right - (n.bottom - n.top), n.top, n.right, n.bottom};
        const POINT pt{x, y};
        if (PtInRect(&grip, pt)) {
            if (row) *row = int(i);
            return TRUE;
        }
    }
    return FALSE;
}
