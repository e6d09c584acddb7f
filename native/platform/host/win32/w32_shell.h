// shell32's notification area and winmm's PlaySoundA for the host layer.
// What they do is observed through vd_screen.h (tray state and log, sounds).
#pragma once

#include "platform/host/win32/w32_base.h"

// ---- Notification area ----

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;

// Field order of the Windows record. On 32-bit Windows its sizes are 88
// (up to a 64-character tip), 488 (128-character tip, state and balloon),
// 504 (with guidItem) and 508; the layer accepts those cbSize values and
// this host's own NOTIFYICONDATAA_V*_SIZE.
typedef struct _NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  CHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  CHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAA, *PNOTIFYICONDATAA;

#define NOTIFYICONDATAA_V1_SIZE (offsetof(NOTIFYICONDATAA, szTip) + 64)
#define NOTIFYICONDATAA_V2_SIZE (offsetof(NOTIFYICONDATAA, guidItem))
#define NOTIFYICONDATAA_V3_SIZE (offsetof(NOTIFYICONDATAA, hBalloonIcon))
// The 32-bit Windows sizes.
#define VD_NOTIFYICONDATAA_V1_SIZE32 88
#define VD_NOTIFYICONDATAA_V2_SIZE32 488
#define VD_NOTIFYICONDATAA_V3_SIZE32 504
#define VD_NOTIFYICONDATAA_V4_SIZE32 508

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIF_GUID 0x00000020

#define NIS_HIDDEN 0x00000001
#define NIS_SHAREDICON 0x00000002

// An icon is known by (hWnd, uID). NIM_ADD of a known icon, NIM_MODIFY or
// NIM_DELETE of an unknown one, and an unknown cbSize fail (FALSE).
BOOL WINAPI Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData);

// ---- Sound ----

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_PURGE 0x0040
#define SND_APPLICATION 0x0080
#define SND_NOWAIT 0x00002000
#define SND_ALIAS 0x00010000
#define SND_FILENAME 0x00020000
#define SND_RESOURCE 0x00040004

// There is no audio device: a sound is parsed (SND_MEMORY: a RIFF WAVE
// image), recorded and "played" at once. NULL stops whatever plays (TRUE).
// A SND_MEMORY image that is not a PCM WAVE gives FALSE.
BOOL WINAPI PlaySoundA(LPCSTR pszSound, HMODULE hmod, DWORD fdwSound);
BOOL WINAPI sndPlaySoundA(LPCSTR pszSound, UINT fuSound);
