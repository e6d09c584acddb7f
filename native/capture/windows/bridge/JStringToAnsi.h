// Java strings as native strings: in the system's ANSI code page, or as
// they are in UTF-16 for the wide (W) calls.
#pragma once

#include <jni.h>
#include <stddef.h>

#include "platform/win32.h"

// A new NUL-terminated copy of `text` in the ANSI code page (characters the
// code page lacks become its replacement characters), or null for a null
// or empty string, or one that cannot be converted. Release it with FreeAnsi().
char* JStringToAnsi(jstring text);

// Releases a string JStringToAnsi returned; null is ignored.
void FreeAnsi(char* text);

// A new NUL-terminated UTF-16 copy of `text`, and its `length` in units
// (NULs inside it included); an empty string gives an empty copy. Null for a
// null string or when memory runs out. Release it with FreeWide().
WCHAR* JStringToWide(jstring text, size_t* length);

// Releases a string JStringToWide returned; null is ignored.
void FreeWide(WCHAR* text);
