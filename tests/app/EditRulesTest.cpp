// When the edit commands are enabled: the rules over the transport and the selection.
#include <gtest/gtest.h>

#include "app/documents/EditRules.h"

namespace {

TEST(EditRules, EachRuleLooksAtWhatItSays) {
    // This is the base state: recording, playing, patterns and audio copy it by value, so its
    // flags must be set before those copies are made. Each copy then shows what its added flags
    // change.
    EditState selected;
    selected.empty = FALSE;
    selected.tracksOrStreams = TRUE;
    selected.midiEvents = TRUE;
    EditState recording = selected;
    // Stopped still allows this state because playing is not set here; that rule turns FALSE in
    // the playing row, whatever its name suggests about recording.
    recording.recording = TRUE;
    recording.audioEvents = TRUE;
    EditState playing = selected;
    playing.playing = TRUE;
    EditState marker;  // nothing selected, a marker in the range
    marker.markers = TRUE;
    EditState patterns = selected;
    // Only this flag differs from selected, so it alone takes Quantize from TRUE to FALSE, while
    // Sel stays TRUE.
    patterns.allPlainPatterns = TRUE;
    EditState clipboard;
    clipboard.clipboard = TRUE;
    EditState audio = selected;
    audio.audioEvents = TRUE;
    // Copied from audio rather than selected, so the Audio rule's change from TRUE to FALSE can
    // come only from unflaggedClip.
    EditState refusing = audio;
    refusing.unflaggedClip = TRUE;

    struct Case {
        const char* name;
        EditRule rule;
        // A reference member is enough even for the last row's EditState(): brace initialisation
        // of the array extends that temporary's life to the life of cases.
        const EditState& state;
        BOOL on;
    } cases[] = {
        {"a selection enables Quantize", EditRule::Quantize, selected, TRUE},
        {"recording disables Quantize", EditRule::Quantize, recording, FALSE},
        {"recording disables Transpose", EditRule::SelClip, recording, FALSE},
        {"recording disables Insert Controllers", EditRule::Tracks, recording, FALSE},
        {"recording disables Copy", EditRule::Copy, recording, FALSE},
        {"recording leaves the selection fade", EditRule::Fade, recording, TRUE},
        {"recording leaves Insert Time", EditRule::Stopped, recording, TRUE},
        {"playing leaves the edits on", EditRule::Sel, playing, TRUE},
        {"playing disables Insert Time", EditRule::Stopped, playing, FALSE},
        {"a marker alone enables Copy", EditRule::Copy, marker, TRUE},
        {"a marker alone enables Slide", EditRule::Slide, marker, TRUE},
        {"a marker alone leaves Quantize off", EditRule::Quantize, marker, FALSE},
        {"a marker alone leaves Transpose off", EditRule::SelClip, marker, FALSE},
        {"plain pattern clips only: no Quantize", EditRule::Quantize, patterns, FALSE},
        {"plain pattern clips only: Velocity Scale", EditRule::Sel, patterns, TRUE},
        {"Paste with the clipboard's data", EditRule::Paste, clipboard, TRUE},
        {"Paste without it, whatever is selected", EditRule::Paste, selected, FALSE},
        {"audio events enable the audio commands", EditRule::Audio, audio, TRUE},
        {"MIDI events alone do not", EditRule::Audio, selected, FALSE},
        {"a clip that refuses edits stops Transpose", EditRule::SelClip, refusing, FALSE},
        {"and the audio commands", EditRule::Audio, refusing, FALSE},
        {"but not Velocity Scale", EditRule::Sel, refusing, TRUE},
        {"MIDI events enable MIDI to shapes", EditRule::Shapes, selected, TRUE},
        {"nothing selected: no Insert Controllers", EditRule::Tracks, EditState(), FALSE},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's name says which one
    // failed.
    for (const Case& c : cases) EXPECT_EQ(EditRuleAllows(c.rule, c.state), c.on) << c.name;
}

}  // namespace
