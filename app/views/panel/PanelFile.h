// Panel files: one panel's block in a window-layout stream of its own, kept in the panels folder
// and opened into a project beside its other views.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CBaseDocument;
class CPanel;
class CViewRegistry;

extern const WCHAR kPanelFileExtension[];

BOOL IsPanelFilePath(const CString& path);
// A panel's name as its file takes it: blanks trimmed at both ends; FALSE for an empty name or
// one holding any of " * + , . / : ; < = > ? [ \ ] |.
BOOL CheckPanelName(CString* name);
// The file written whole or not at all: a failed write keeps what was there. documentValue is the
// project's current track index, as layouts keep it.
BOOL WritePanelFile(const CString& path, DWORD documentValue, CPanel* panel);
// The file's panel opened into the project, its other views kept; FALSE when it could not be read.
BOOL OpenPanelFile(CBaseDocument* doc, const CString& path, const CViewRegistry& registry, HWND mainWnd);
