// A track's lyric events as one editable text and back: the text is cut into syllables (a "-"
// ends a syllable that the next one continues, a lone "-" stands for a note without one), each
// syllable goes on the next note of the track at least a sixteenth after the last, and the text is
// rebuilt from the events with its spacing rules. The write-back edits copies of the track's clips
// and files them as one undo step, so a failure anywhere leaves the project as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/views/lyrics/LyricTokens.h"
#include "platform/win/Types.h"

class CTrack;
class CTrkEvtSelection;

namespace lyrics {

// The edit holds this many characters; a rebuilt text is one fewer.
constexpr int kTextChars = 8192;
// Closer notes belong to the syllable before; with no note left, syllables go this far apart.
constexpr LONG kMinGap = 60, kNoNoteStep = 960;

// A word of the rebuilt text: its time and its character range (a trailing line break left out).
struct WordTime {
    LONG ticks;
    LONG start;
    LONG end;
};

// The text of the track's lyric events, CR LF between lines, with the word table. FALSE (out
// untouched) when the text would pass kTextChars - 1 characters or memory runs out.
BOOL BuildTextFromTrack(CTrack* track, bool japanese, std::u16string* out, std::vector<WordTime>* words);

// The track's lyrics replaced by the syllables of text, as one undo step of the selection's
// history; the views are told (hint 15 with the track's id) through the step. FALSE, the project
// and its modified state untouched and nothing filed, when any part cannot be done.
BOOL ApplyTextToTrack(CTrkEvtSelection* selection, LONG trackId, const std::u16string& text, bool japanese);

// The index of the word sounding at ticks: the last that starts at or before it, the first when
// ticks is before them all; -1 for an empty table.
int WordAtTime(const std::vector<WordTime>& words, LONG ticks);

// The text as printed: the syllables joined into words (each "-" and the blanks after it dropped).
std::u16string PrintedLyrics(const std::u16string& text);
// The printed text in lines of at most `width` pixels as `measure` gives them, filled word by word:
// broken at blanks (which end no line) or at line breaks; an empty line stays one; a word wider
// than a line has a line of its own.
std::vector<std::u16string> PrintLines(const std::u16string& text, int width,
                                       const std::function<int(const std::u16string&)>& measure);

}  // namespace lyrics
