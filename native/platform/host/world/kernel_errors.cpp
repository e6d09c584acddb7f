// Per-thread last-error value.
#include "platform/host/win32/w32_kernel.h"

namespace {
// Each thread starts at ERROR_SUCCESS and sees only the codes it set.
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError(void) { return lastError; }

void WINAPI SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }
