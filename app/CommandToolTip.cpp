/*
 * Builds a command button's tip by adding the names of its bound keys to the command's text.
 */
#include "app/CommandToolTip.h"

#include "app/FenwirthApp.h"
#include "app/KeyBindings.h"
#include "platform/mfc/ToolBar.h"

CString ToolTipOfCommandString(UINT stringId) { return CToolBar::CommandTipText(stringId); }

void GetCommandToolTipText(CString* out, UINT commandId, UINT stringId, const CKeyBindings* bindings) {
    if (!out) return;
    CString text = ToolTipOfCommandString(stringId ? stringId : commandId);
    if (!bindings)
        if (CFenwirthApp* app = GetFenwirthApp()) bindings = app->KeyBindings();
    BindableKey key{};
    // The position is carried from call to call, so the search goes on after the last key found;
    // without bindings the loop is skipped.
    for (int position = 0; bindings && bindings->FindKeyForCommand(commandId, &key, &position);) {
        text += u", [";
        text += GetBindingKeyName(key);
        text += u"]";
    }
    *out = text;
}
