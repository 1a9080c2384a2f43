// The Clone Tracks dialog over the caller's options: what the copies take (events, linked or
// not, properties, effects, sends), how many repetitions, and the 1-based track position the
// copies go in front of.
#pragma once

#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "ui/framework/GenDialog.h"

class CFenwirthDoc;

struct CloneOptions {
    CPropBool events{TRUE}, properties{TRUE}, sends{TRUE}, effects{TRUE}, link{FALSE};
    CPropInt repetitions{1, 1, 200};
    CPropInt position{2, 1, 2};
};

// The options for the document's current and selected tracks: the position just after the last
// of them (2 when none, at most the track count + 1), events on when any of them has a clip.
CloneOptions MakeCloneOptions(CFenwirthDoc* document);

class CCloneDlg : public CGenDialog {
public:
    enum : UINT {
        kTemplate = 235,
        kEvents = 1007,
        kLink = 1012,
        kProperties = 1192,
        kEffects = 2038,
        kSends = 2039,
        kRepetitions = 1020,
        kPosition = 1021,
    };
    CCloneDlg(CloneOptions* options, CFenwirthDoc* document, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CloneOptions* m_options;
    CFenwirthDoc* m_document;
    BOOL m_eventsOffered = TRUE;
};
