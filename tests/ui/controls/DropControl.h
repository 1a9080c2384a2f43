// A windowless control that takes file lists dropped on it and records what it was given.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/Ole.h"
#include "platform/user/Clipboard.h"
#include "platform/user/OleDragDrop.h"
#include "ui/controls/NWButtons.h"

namespace nwtest {

class DropControl : public CNWLabelButton {
public:
    explicit DropControl(CNWControlSite* site) : CNWLabelButton(site, FALSE) {}
    bool accept = true;  // CanAcceptDrop: the data carries a file list
    bool take = true;    // OnDrop takes it
    bool highlighted = false;
    std::vector<bool> highlights;  // every change, in order
    int drops = 0;
    std::vector<std::u16string> dropped;
    DROPEFFECT dropEffect = 0;
    POINT dropPoint{-1, -1};
    int asked = 0;  // IsDropPoint calls: one per drag-over the control hears

    BOOL CanAcceptDrop(const POINT*, COleDataObject* data) override {
        return accept && data->IsDataAvailable(CF_HDROP);
    }
    BOOL IsDropPoint(const POINT* pt, COleDataObject*) override {
        ++asked;
        return HitTest(pt);
    }
    void SetDropHighlight(BOOL on) override {
        highlighted = on != FALSE;
        highlights.push_back(highlighted);
    }
    BOOL OnDrop(const POINT* pt, COleDataObject* data, DROPEFFECT effect) override {
        ++drops;
        if (!take || !HitTest(pt)) return FALSE;
        HGLOBAL block = data->GetGlobalData(CF_HDROP);
        if (!block) return FALSE;
        const bool read = ReadDropFiles(block, &dropped);
        GlobalFree(block);
        dropEffect = effect;
        dropPoint = *pt;
        return read;
    }
};

}  // namespace nwtest
