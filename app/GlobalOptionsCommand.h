// The Global Options command: its ids, its pages' order and the call that runs the sheet.
#pragma once

#include "platform/win/Types.h"

class CMainFrame;
class CSeqInputProps;

constexpr UINT kCmdGlobalOptions = 33015;
constexpr UINT kCmdGlobalOptionsNudge = 34098;
constexpr UINT kGlobalOptionsCaption = 17222;

// Page indices in the sheet's order.
enum GlobalOptionsPage { kPageGeneral, kPageTimecode, kPageMidi, kPageFolders, kPageEdit, kPageNudge, kPageAudioData, kGlobalPageCount };

// Runs the sheet at a start page (-1: the page active when it last closed after a -1 opening)
// for the frame's command project. Nothing happens without the audio engine's settings.
void ShowGlobalOptions(CMainFrame* frame, int startPage);

// The program's default input settings, which new projects and the MIDI page start from.
CSeqInputProps& DefaultInputProps();
