// Basic Win32 types for the host build. Sizes follow the 32-bit Windows ABI
// where the library depends on them (LONG and DWORD are 32 bits, WCHAR is a
// UTF-16 unit); handles and pointer-sized integers are native pointers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINAPIV

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef char16_t WCHAR;
typedef unsigned char UCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef LONG HRESULT;

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef ULONG_PTR SIZE_T;

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef LONG* LPLONG;

typedef void* HANDLE;
// Gives each handle kind its own pointer type, so passing an HDC where an HWND is expected does
// not compile. They all convert silently to HANDLE or HGDIOBJ (void*), but the way back needs a
// cast in C++.
#define VD_DECLARE_HANDLE(name) \
  struct name##__ {             \
    int unused;                 \
  };                            \
  typedef struct name##__* name
VD_DECLARE_HANDLE(HWND);
VD_DECLARE_HANDLE(HDC);
VD_DECLARE_HANDLE(HINSTANCE);
VD_DECLARE_HANDLE(HICON);
VD_DECLARE_HANDLE(HBITMAP);
VD_DECLARE_HANDLE(HRGN);
VD_DECLARE_HANDLE(HPEN);
VD_DECLARE_HANDLE(HBRUSH);
VD_DECLARE_HANDLE(HMENU);
VD_DECLARE_HANDLE(HHOOK);
VD_DECLARE_HANDLE(HRSRC);
VD_DECLARE_HANDLE(HMONITOR);
#undef VD_DECLARE_HANDLE
typedef HANDLE HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

typedef INT_PTR(WINAPI* FARPROC)(void);

typedef struct tagRECT {
  LONG left, top, right, bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef struct tagPOINT {
  LONG x, y;
} POINT, *PPOINT, *LPPOINT;
typedef struct tagSIZE {
  LONG cx, cy;
} SIZE, *PSIZE, *LPSIZE;

#define MAKEWORD(lo, hi) \
  ((WORD)(((BYTE)((DWORD_PTR)(lo)&0xff)) | ((WORD)((BYTE)((DWORD_PTR)(hi)&0xff))) << 8))
// The high half becomes a DWORD before the shift; a bare WORD would promote to int, and 0x8000 or
// more would run into its sign bit. MAKELONG(0x5678, 0x1234) gives 0x12345678.
#define MAKELONG(lo, hi) \
  ((LONG)(((WORD)((DWORD_PTR)(lo)&0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(hi)&0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w)&0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// The DWORD cast stops sign extension where LPARAM has 64 bits: MAKELPARAM(0, 0xFFFF) is
// 0xFFFF0000 with zeros above it, not a value with its upper 32 bits set.
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKEWPARAM(lo, hi) ((WPARAM)(DWORD)MAKELONG(lo, hi))

// Tells an integer id from a string pointer by value alone, relying on real addresses lying above
// 0xFFFF. A null pointer passes too, as id 0.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA

#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005)
// Tests the sign: E_FAIL has bit 31 set and so is negative as a 32-bit HRESULT, while non-negative
// codes other than S_OK also count as success.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
