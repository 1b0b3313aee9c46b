/* Lumerend: shows a presentation in an external viewer inside a host window
   and steers it. 32-bit Windows DLL; every function is __stdcall (WINAPI) and
   exported under its plain name. */
#ifndef LUMEREND_H
#define LUMEREND_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef LUMEREND_BUILDING
#define LUMEREND_API
#else
#define LUMEREND_API __declspec(dllimport)
#endif

/* commandLine: the caller's writable buffer of 520 characters. Returns the
   slot id 0..15, or -1. */
LUMEREND_API int  WINAPI OpenPPT(const char *fileName, char *commandLine, HWND parent,
                                 int top, int left, int bottom, int right,
                                 int parkX, int viewerMode);
LUMEREND_API void WINAPI ClosePPT(int id);
LUMEREND_API int  WINAPI Resume(int id);
LUMEREND_API int  WINAPI Stop(int id);
LUMEREND_API int  WINAPI GetCurrentSlide(int id);
LUMEREND_API int  WINAPI NextStep(int id);
LUMEREND_API int  WINAPI PrevStep(int id);
LUMEREND_API int  WINAPI Blank(int id);
LUMEREND_API int  WINAPI Unblank(int id);
LUMEREND_API int  WINAPI GotoSlide(int id, int slide);
LUMEREND_API void WINAPI SetDebug(int enable);

#ifdef __cplusplus
}
#endif

#endif
