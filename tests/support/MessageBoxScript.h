// Answers scripted for the headless display's message boxes, in place of a user, and the log of
// the boxes it answered. Linking this puts the test display (TestDisplay.h), which asks the script,
// in front of the headless one for the whole test program; with nothing scripted a box takes its
// default button, as the headless display gives it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user/MessageBox.h"

// Each box takes the next scripted answer that is one of its buttons (others are dropped with the
// box's default instead).
void MessageBoxScriptAnswer(int answer);
void MessageBoxClearScript();
// Runs 'look' on the box's thread while the next box shows, before it is answered.
void MessageBoxScriptWhileShown(std::function<void()> look);

struct MessageBoxRecord {
    std::u16string text;
    std::u16string caption;
    UINT type;
    int answer;
};
// The boxes the headless display answered since the log was last cleared (the most recent 256).
std::vector<MessageBoxRecord> MessageBoxLog();
void MessageBoxClearLog();
// What the test display asks for a box: its buttons, left to right and ended by 0, and its
// default; the answer is one of the buttons.
int MessageBoxScriptedAnswer(LPCWSTR text, LPCWSTR caption, UINT type, const int* buttons, int defaultAnswer);
