// Code page conversions. The host's ANSI code page is UTF-8, so CP_ACP and
// CP_UTF8 are one conversion, with Windows' rules for UTF-8: no default
// character, invalid input becomes U+FFFD unless the caller asks for errors.
#include "platform/host/win32/w32_kernel.h"

#include <string.h>

namespace {

const char32_t REPLACEMENT = 0xFFFD;

bool IsUtf8CodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// Returns the number of bytes written, 1 to 4, so out needs room for four. Nothing here rejects
// surrogates; the caller passes code points from DecodeUtf16, which has already replaced unpaired
// ones. For example U+20AC takes the three-byte branch and gives E2 82 AC.
int EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Decodes one UTF-16 code point at src[i]; sets `bad` for an unpaired
// surrogate (consumed as one unit).
char32_t DecodeUtf16(const WCHAR* src, int count, int& i, bool& bad) {
  char32_t unit = src[i++];
  bad = false;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // The bound is tested before the read, since a high surrogate may be the last unit. A
    // following unit that is no low surrogate is left unconsumed and gets decoded on its own in
    // the next call.
    if (i < count && src[i] >= 0xDC00 && src[i] <= 0xDFFF) {
      char32_t low = src[i++];
      // Each half carries ten bits above the 0x10000 base. D83D DE00 gives 0x10000 + (0x3D << 10)
      // + 0x200 = 0x1F600.
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    bad = true;
    return REPLACEMENT;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    bad = true;
    return REPLACEMENT;
  }
  return unit;
}

// Decodes one UTF-8 code point at src[i]. An invalid sequence consumes its
// longest valid-looking prefix (at least one byte) and sets `bad`, so that each
// maximal bad subpart becomes one U+FFFD.
char32_t DecodeUtf8(const unsigned char* src, int count, int& i, bool& bad) {
  bad = false;
  unsigned char lead = src[i++];
  if (lead < 0x80) return lead;
  int extra;
  char32_t c;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
  // Leads C0 and C1 could only start overlong forms, 80 to BF are stray continuation bytes, and F5
  // upwards would pass U+10FFFF. They reach the last branch, which consumes just the lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    c = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = true;
    return REPLACEMENT;
  }
  for (int k = 0; k < extra; ++k) {
    // Input that ends inside a sequence yields one replacement for all the bytes read so far.
    if (i >= count) {
      bad = true;
      return REPLACEMENT;
    }
    unsigned char next = src[i];
    unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    // The offending byte is not consumed, because it may begin a valid character. E2 82 41
    // therefore becomes one U+FFFD followed by "A".
    if (next < min || next > max) {
      bad = true;
      return REPLACEMENT;
    }
    c = (c << 6) | (next & 0x3F);
    ++i;
  }
  return c;
}

}  // namespace

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  // A count of zero is an error, while -1 means the input is null-terminated. Output size zero is
  // valid even with a null buffer, as it asks for the needed size.
  if (!IsUtf8CodePage(CodePage) || lpWideCharStr == nullptr || cchWideChar == 0 ||
      cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == nullptr) ||
      lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  int count = cchWideChar;
  if (count == -1) {
    count = 0;
    while (lpWideCharStr[count] != 0) ++count;
    ++count;  // the terminator is converted too
  }
  const bool strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
  int written = 0;
  // DecodeUtf16 advances i by one or two units, so the loop header has no increment.
  for (int i = 0; i < count;) {
    bool bad;
    char32_t c = DecodeUtf16(lpWideCharStr, count, i, bad);
    if (bad && strict) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    char bytes[4];
    int n = EncodeUtf8(c, bytes);
    // With size zero the same loop runs and merely adds up lengths, so the size query and the real
    // conversion cannot disagree.
    if (cbMultiByte > 0) {
      // The whole character must fit before any of its bytes is copied, so the buffer never ends
      // in a partial sequence. Characters already written stay there when the call fails.
      if (written + n > cbMultiByte) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      memcpy(lpMultiByteStr + written, bytes, n);
    }
    written += n;
  }
  return written;
}

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  if (!IsUtf8CodePage(CodePage) || lpMultiByteStr == nullptr || cbMultiByte == 0 ||
      cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With -1 the terminator is counted and converted. With an explicit count exactly that many
  // bytes are converted, embedded nulls included, and no terminator is added.
  int count = cbMultiByte == -1 ? static_cast<int>(strlen(lpMultiByteStr)) + 1 : cbMultiByte;
  // Plain char may be signed, which would make bytes from 0x80 upwards negative and break the
  // range tests in DecodeUtf8.
  const unsigned char* src = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
  int written = 0;
  for (int i = 0; i < count;) {
    bool bad;
    char32_t c = DecodeUtf8(src, count, i, bad);
    if (bad && strict) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    WCHAR units[2];
    int n = 1;
    // Code points above U+FFFF need a surrogate pair. For 0x1F600 the offset is 0xF600, whose
    // upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
    if (c >= 0x10000) {
      units[0] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
      units[1] = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
      n = 2;
    } else {
      units[0] = static_cast<WCHAR>(c);
    }
    if (cchWideChar > 0) {
      // Testing n units at once keeps a surrogate pair from being split at the end of the buffer.
      if (written + n > cchWideChar) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      for (int k = 0; k < n; ++k) lpWideCharStr[written + k] = units[k];
    }
    written += n;
  }
  return written;
}

LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
  if (lpString1 == nullptr || lpString2 == nullptr || iMaxLength <= 0) return lpString1;
  int i = 0;
  // One place is kept for the terminator, so with iMaxLength 4 the string "hello" is stored as
  // "hel".
  for (; i < iMaxLength - 1 && lpString2[i] != 0; ++i) lpString1[i] = lpString2[i];
  lpString1[i] = 0;
  return lpString1;
}

int WINAPI lstrlenA(LPCSTR lpString) {
  return lpString == nullptr ? 0 : static_cast<int>(strlen(lpString));
}
