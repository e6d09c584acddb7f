#include "bridge/JStringToAnsi.h"

#include <limits.h>
#include <stdlib.h>

#include "bridge/JniEnv.h"
#include "platform/win32.h"

namespace {

// One UTF-16 unit takes at most three bytes in any ANSI code page, UTF-8
// included (a surrogate pair takes four bytes for its two units).
const jsize MAX_BYTES_PER_UNIT = 3;

}  // namespace

char* JStringToAnsi(jstring text) {
  if (!text) return nullptr;
  JNIEnv* env = GetJniEnv();
  if (!env) return nullptr;

  jsize length = env->GetStringLength(text);
  if (length <= 0 || length > (INT_MAX - 1) / MAX_BYTES_PER_UNIT) return nullptr;
  const jchar* chars = env->GetStringChars(text, nullptr);
  if (!chars) {
    // Out of memory: the VM threw; the caller sees a string that did not convert.
    env->ExceptionClear();
    return nullptr;
  }

  int capacity = length * MAX_BYTES_PER_UNIT;
  // From the process heap, as every buffer of the library.
  char* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size_t(capacity) + 1));
  int written = 0;
  if (buffer) {
    written = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(chars), length, buffer,
                                  capacity, nullptr, nullptr);
  }
  env->ReleaseStringChars(text, chars);
  if (written <= 0) {
    FreeAnsi(buffer);
    return nullptr;
  }
  buffer[written] = '\0';
  return buffer;
}

void FreeAnsi(char* text) {
  if (text != nullptr) HeapFree(GetProcessHeap(), 0, text);
}

WCHAR* JStringToWide(jstring text, size_t* length) {
  *length = 0;
  if (text == nullptr) return nullptr;
  JNIEnv* env = GetJniEnv();
  if (env == nullptr) return nullptr;
  jsize units = env->GetStringLength(text);
  WCHAR* copy = static_cast<WCHAR*>(
      HeapAlloc(GetProcessHeap(), 0, (static_cast<size_t>(units) + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return nullptr;
  const jchar* chars = env->GetStringChars(text, nullptr);
  if (chars == nullptr) {
    // Out of memory in the JVM: the exception must not reach the next call.
    env->ExceptionClear();
    FreeWide(copy);
    return nullptr;
  }
  for (jsize i = 0; i < units; i++) copy[i] = static_cast<WCHAR>(chars[i]);
  copy[units] = 0;
  env->ReleaseStringChars(text, chars);
  *length = static_cast<size_t>(units);
  return copy;
}

void FreeWide(WCHAR* text) {
  if (text != nullptr) HeapFree(GetProcessHeap(), 0, text);
}
