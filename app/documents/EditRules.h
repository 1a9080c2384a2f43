// When the project document's edit commands are enabled: each command has one rule over the
// transport and the selection.
#pragma once

#include "platform/win/Types.h"

enum class EditRule {
    Copy,         // events, envelope nodes, or tempo changes and markers in the range
    Slide,        // a selection, or markers in the range
    Sel,          // a selection
    SelClip,      // a selection without clips that refuse edits
    Quantize,     // a selection that is not all plain pattern clips
    Length,
    Trim,
    Tracks,       // selected tracks or clips
    Audio,        // selected audio events
    AudioPlain,
    Fade,         // selected audio events; looks at no recording
    Paste,        // the clipboard holds data
    Unlink,
    Shapes,
    Stopped,      // the transport does not play; looks at no recording
};

// What the rules look at.
struct EditState {
    BOOL recording = FALSE;
    BOOL playing = FALSE;
    BOOL empty = TRUE;
    BOOL tracksOrStreams = FALSE;
    BOOL audioEvents = FALSE;
    BOOL audioInPlainClips = FALSE;
    BOOL midiEvents = FALSE;
    BOOL envelopeNodes = FALSE;
    BOOL tempos = FALSE;     // tempo and meter changes in the range
    BOOL markers = FALSE;    // markers in the range
    BOOL unflaggedClip = FALSE;
    BOOL allPlainPatterns = FALSE;
    BOOL plainPatternStream = FALSE;
    BOOL allSourcedPatterns = FALSE;
    BOOL linkedClones = FALSE;
    BOOL clipboard = FALSE;
};

BOOL EditRuleAllows(EditRule rule, const EditState& s);
