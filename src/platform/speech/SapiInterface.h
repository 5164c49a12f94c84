#pragma once

// The speech library's C interface: text-to-speech with a control dialog.
// Texts are NUL-terminated GBK. Every call but TTsInitialize takes the handle
// TTsInitialize returned; a handle of 0 (or a stale one) is ignored.
// The calls go to the back end chosen with platform::speech::setBackend
// (espeak-ng unless replaced).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t TTS_HANDLE;
typedef void* TTS_HWND;

// Parameter kinds for TTsGetParamRange.
#define TTS_PARAM_SPEED 0
#define TTS_PARAM_VOLUME 1
#define TTS_PARAM_PITCH 2

TTS_HANDLE TTsInitialize(int mode);
void TTsUninitialize(TTS_HANDLE handle);
// Stops what is being said and queued, then speaks the text.
void TTsSoundAsyncStopAll(TTS_HANDLE handle, const char* text);
// Speaks the text after what is being said.
void TTsSoundAsync(TTS_HANDLE handle, const char* text);
void TTsStopSound(TTS_HANDLE handle);
void TTsShowCtrlDlg(TTS_HANDLE handle, int show);
int TTsSetPlaySpeed(TTS_HANDLE handle, int value);
int TTsSetPlayVolume(TTS_HANDLE handle, int value);
int TTsSetPlayPitch(TTS_HANDLE handle, int value);
// direction: 1 up, 0 down.
int TTsChangePlaySpeed(TTS_HANDLE handle, int direction);
int TTsChangePlayVolume(TTS_HANDLE handle, int direction);
int TTsChangePlayPitch(TTS_HANDLE handle, int direction);
// Minimum, maximum and default of a parameter kind.
void TTsGetParamRange(TTS_HANDLE handle, int kind, int* minimum, int* maximum, int* defaultValue);
TTS_HWND TTsGetParentHWnd(TTS_HANDLE handle);
int TTsIsWindowVisible(TTS_HANDLE handle);
// 0 hides the control dialog, anything else shows it.
void TTsShowWindow(TTS_HANDLE handle, int show);
// 1 moves the dialog's focus forward, 0 backward.
void TTsTabCtrl(TTS_HANDLE handle, int forward);

#ifdef __cplusplus
}
#endif
