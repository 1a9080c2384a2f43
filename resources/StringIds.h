// Identifiers of the strings in the user-interface resource library.
#pragma once

#define IDS_APP_TITLE 0xE000u                 // AFX_IDS_APP_TITLE
#define IDS_VALUE_RANGE 16204u                // minimum, maximum
#define IDS_KEY_SIGNATURE_FIRST 16231u        // seven flats; 16238 none; 16245 seven sharps
#define IDS_KEY_SIGNATURE_LAST 16245u
#define IDS_TIMEBASE_CHANGE 0x68B5u           // new ticks per quarter note
#define IDS_PROGRESS_SAVING 0x68BCu
#define IDS_PROGRESS_LOADING 0x68BDu
#define IDS_CREATE_AUDIO_FOLDER 27062u        // folder path
#define IDS_FOLDER_NAME 17838u                // unnamed folder: its number among the folders
