// Who answers the headless display's message boxes in place of a user. Without one every box
// takes its default button; a real display's boxes are the user's and ignore it.
#pragma once

#include "platform/win/Types.h"

class MessageBoxAnswerer {
public:
    virtual ~MessageBoxAnswerer() = default;
    // Called on the box's thread with its buttons, left to right and ended by 0, and its default;
    // the answer given must be one of the buttons.
    virtual int Answer(LPCWSTR text, LPCWSTR caption, UINT type, const int* buttons, int defaultAnswer) = 0;
};

// Installs the answerer (null removes it); it must outlive its installation.
void MessageBoxSetAnswerer(MessageBoxAnswerer* answerer);
