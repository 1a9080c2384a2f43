// The one file the program's drags out to other clients hand over (the dragged clips as a
// Standard MIDI File): "talvo-drag-<pid>/Clips.mid" in the temporary folder ($TMPDIR or /tmp).
// The folder is the user's own, mode 0700: one of that name the process cannot trust (a symbolic
// link, another user's, or one others may write into) is left alone and a fresh one is made
// beside it ("talvo-drag-<pid>-XXXXXX"). A drop site reads the file after the drop, so it stays
// until the next drag replaces it, RemoveDragFile, or the process's end (its return from main or
// exit), when the file and its folder go.
#pragma once

#include <string>
#include <vector>

namespace talvo::user {

// Writes the bytes whole (beside, then renamed over the last drag's file): the file's path, or
// empty with *error saying why, and then the last drag's file is gone too.
std::string WriteDragFile(const std::vector<unsigned char>& bytes, std::string* error);
// The file and its folder go now (a drag that hands over no such file).
void RemoveDragFile();
// The folder the file is written in; empty when none is made.
std::string DragFileFolder();

}  // namespace talvo::user
