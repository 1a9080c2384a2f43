// What a display answers for a common dialog in place of a user (DisplayBackend::AnswerCommonDialog).
#pragma once

#include <string>

enum class CommonDialogKind { Open, Save, Folder, Font };

struct CommonDialogAnswer {
    // Unanswered: the dialog runs as its display runs it. Path: the path (a face name for the font
    // dialog) is typed into the dialog and confirmed. Cancel: Cancel is pressed. Interactive: the
    // dialog runs its own loop and waits for input, on any display.
    enum Type { Unanswered, Path, Cancel, Interactive } type = Unanswered;
    std::u16string path;
};
