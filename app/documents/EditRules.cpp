/*
 * Decides whether an edit command is enabled by testing its rule against the flags the caller
 * gathered about transport and selection; nothing is remembered between calls.
 */
#include "app/documents/EditRules.h"

BOOL EditRuleAllows(EditRule rule, const EditState& s) {
    const bool sel = !s.recording && !s.empty;
    // Stays false for a rule that has no case below, so a newly added rule is disabled until it
    // gets one.
    bool on = false;
    switch (rule) {
    // Does not look at the empty flag: a range holding only markers or tempo changes can be copied
    // while Sel, with empty set, refuses.
    case EditRule::Copy:
        on = !s.recording && (s.audioEvents || s.midiEvents || s.envelopeNodes || s.tempos || s.markers);
        break;
    case EditRule::Slide: on = !s.recording && (!s.empty || s.markers); break;
    case EditRule::Sel: on = sel; break;
    case EditRule::SelClip: on = sel && !s.unflaggedClip; break;
    case EditRule::Quantize: on = sel && !s.allPlainPatterns; break;
    case EditRule::Length: on = sel && !s.plainPatternStream && !s.unflaggedClip; break;
    case EditRule::Trim: on = sel && !s.allSourcedPatterns && !s.unflaggedClip; break;
    case EditRule::Tracks: on = !s.recording && s.tracksOrStreams; break;
    case EditRule::Audio: on = !s.recording && s.audioEvents && !s.unflaggedClip; break;
    case EditRule::AudioPlain: on = !s.recording && s.audioInPlainClips; break;
    case EditRule::Fade: on = s.audioEvents && !s.unflaggedClip; break;
    case EditRule::Paste: on = !s.recording && s.clipboard; break;
    case EditRule::Unlink: on = !s.recording && s.linkedClones; break;
    case EditRule::Shapes: on = !s.recording && (s.tracksOrStreams || s.midiEvents); break;
    case EditRule::Stopped: on = !s.playing; break;
    }
    return on ? TRUE : FALSE;
}
