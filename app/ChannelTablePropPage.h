// The project's channel table as a property page: whether it is used, and for each MIDI channel
// the number of the track it goes to. The fill button numbers the entries from the one last
// focused onward.
#pragma once

#include <array>

#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "ui/framework/dialogs/GenPropertyPage.h"

class CSeqChan2Track;

class CChannelTablePropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 139;
    static constexpr int kUseTable = 1150, kFirstEntry = 1109, kLastEntry = 1124, kFill = 467;
    static constexpr int kHighest = 2048;

    CChannelTablePropPage();
    ~CChannelTablePropPage() override;

    // The record's entries, shown one-based; back into it, zero-based.
    void Load(const CSeqChan2Track& table);
    void Store(CSeqChan2Track* table) const;
    // Entries from k (0-based) on get v, v + 1, ..., none above the highest.
    void FillFrom(int k, int value);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropBool use;
    std::array<CPropInt, 16> entries;

private:
    void EnableEntries();
    int m_lastEntry = kFirstEntry;
};
