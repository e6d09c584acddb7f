// Java strings as native strings of the system's ANSI code page.
#pragma once

#include <jni.h>

// A new NUL-terminated copy of `text` in the ANSI code page (characters the
// code page lacks become its replacement characters), or null for a null
// or empty string, or one that cannot be converted. Release it with FreeAnsi().
char* JStringToAnsi(jstring text);

// Releases a string JStringToAnsi returned; null is ignored.
void FreeAnsi(char* text);
