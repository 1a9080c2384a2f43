#include "app/CommandToolTip.h"

#include "app/FenwirthApp.h"
#include "app/KeyBindings.h"

CString ToolTipOfCommandString(UINT stringId) {
    CString text;
    text.LoadString(stringId);
    if (const int cut = text.Find(u'\n'); cut >= 0) text = text.Mid(cut + 1);
    return text;
}

void GetCommandToolTipText(CString* out, UINT commandId, UINT stringId, const CKeyBindings* bindings) {
    if (!out) return;
    CString text = ToolTipOfCommandString(stringId ? stringId : commandId);
    if (!bindings)
        if (CFenwirthApp* app = GetFenwirthApp()) bindings = app->KeyBindings();
    BindableKey key{};
    for (int position = 0; bindings && bindings->FindKeyForCommand(commandId, &key, &position);) {
        text += u", [";
        text += GetBindingKeyName(key);
        text += u"]";
    }
    *out = text;
}
