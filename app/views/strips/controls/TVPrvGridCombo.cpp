/*
 * Offers the grid lengths of a strip as a drop-down and stores the chosen one in ticks. Menu
 * choices and the next and previous steps meet in SetTicks, which writes the StripInfo record,
 * marks the document modified, notifies it and refreshes the control. The record is looked up
 * afresh through the strip's pane on each use, so the control holds no pointer to it between
 * calls.
 */
#include "app/views/strips/controls/TVPrvGridCombo.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "platform/mfc/Menu.h"

namespace {
constexpr UINT kWhole = 18024, kHalf = 18023, kQuarter = 18022, kEighth = 18020, kSixteenth = 18021,
               kThirtySecond = 18025, kTripletOf = 18026, kDottedOf = 18027, kCaption = 16699;
constexpr int kHintTrack = 6;
}  // namespace

CTVPrvGridCombo::CTVPrvGridCombo(CNWControlSite* site, CTVStripBase* strip) : CTVComboControl(site, strip) {
    SetName(LoadAppText(kCaption));
}

const std::vector<CTVPrvGridCombo::Choice>& CTVPrvGridCombo::Choices() {
    static const std::vector<Choice> choices = [] {
        const struct {
            LONG ticks;
            UINT text;
        } plain[] = {{3840, kWhole}, {1920, kHalf}, {960, kQuarter}, {480, kEighth}, {240, kSixteenth}, {120, kThirtySecond}};
        std::vector<Choice> out;
        for (const auto& p : plain) {
            const CString name = LoadAppText(p.text);
            CString dotted, triplet;
            dotted.Format(LoadAppText(kDottedOf), name.GetString());
            triplet.Format(LoadAppText(kTripletOf), name.GetString());
            out.push_back({p.ticks, name});
            out.push_back({p.ticks * 3 / 2, dotted});
            // Multiplying first keeps whole ticks: 240 * 2 / 3 is 160.
            out.push_back({p.ticks * 2 / 3, triplet});
        }
        // SelectNext and SelectPrevious take the first match, which is the nearest only in sorted
        // order.
        std::sort(out.begin(), out.end(), [](const Choice& a, const Choice& b) { return a.ticks < b.ticks; });
        return out;
    }();
    return choices;
}

CString CTVPrvGridCombo::TextOf(LONG ticks) {
    for (const Choice& c : Choices())
        if (c.ticks == ticks) return c.text;
    // A stored length outside the table shows as its number, such as 500.
    CString text;
    text.Format(u"%d", int(ticks));
    return text;
}

StripInfo* CTVPrvGridCombo::Info() const {
    CTVBaseView* pane = m_strip ? m_strip->GetPane() : nullptr;
    CTVStateManager* states = pane ? pane->GetStateManager() : nullptr;
    // Null at any link means no record: the text falls back to 960, and menu and steps do nothing.
    return states ? states->FindStripInfo(m_strip->GetStripId()) : nullptr;
}

const CString& CTVPrvGridCombo::GetDisplayText() const {
    const StripInfo* info = Info();
    m_text = TextOf(info ? info->ticks : 960);
    return m_text;
}

void CTVPrvGridCombo::FillMenu(CMenu* menu) {
    const StripInfo* info = Info();
    if (!menu || !info) return;
    // The id handed to OnMenuCommand is the length itself, from 80 to 5760.
    for (const Choice& c : Choices())
        menu->AppendMenu(MF_STRING | (c.ticks == info->ticks ? MF_CHECKED : 0), UINT(c.ticks), c.text);
}

void CTVPrvGridCombo::OnMenuCommand(UINT id) {
    if (id > 0) SetTicks(LONG(id));
    CTVComboControl::OnMenuCommand(id);
}

void CTVPrvGridCombo::SelectNext() {
    const StripInfo* info = Info();
    if (!info) return;
    for (const Choice& c : Choices())
        if (c.ticks > info->ticks) return SetTicks(c.ticks);
}

void CTVPrvGridCombo::SelectPrevious() {
    const StripInfo* info = Info();
    if (!info) return;
    const std::vector<Choice>& all = Choices();
    // Reverse order finds the longest of the shorter lengths: from 960 that is 720.
    for (auto c = all.rbegin(); c != all.rend(); ++c)
        if (c->ticks < info->ticks) return SetTicks(c->ticks);
}

void CTVPrvGridCombo::SetTicks(LONG ticks) {
    StripInfo* info = Info();
    if (!info || !m_strip || ticks <= 0) return;
    // Stored before the notice goes out, so a listener that reads the record gets the new length.
    info->ticks = int(ticks);
    m_strip->SetDocumentModified();
    m_strip->NotifyDocument(kHintTrack, m_strip->GetStripId());
    Refresh();
}
