// java.lang.String across JNI: new strings from modified UTF-8 or UTF-16,
// and the character buffers handed out and released.
#include "model.h"

#include <cstring>
#include <string>

namespace jnihost {

// Encodes as standard UTF-8 by first joining a surrogate pair into one code point, so it takes
// four bytes here where ModifiedUtf8 gives six. An unpaired surrogate is not rejected and takes
// the three-byte branch. In this file the result only goes into buffer labels; callers get their
// bytes from ModifiedUtf8.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
      // which comes out as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Steps over the low half, which would otherwise be encoded a second time on its own.
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace jnihost

namespace {

// Modified UTF-8, as JNI hands strings out: NUL as C0 80, each UTF-16 unit
// of a surrogate pair encoded on its own.
std::string ModifiedUtf8(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    uint32_t c = unit;
    // NUL fails this test and falls into the two-byte branch as C0 80, so the result holds no zero
    // byte and can be read as a C string.
    if (c != 0 && c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes modified UTF-8 (plain UTF-8 of the BMP decodes the same way).
// Returns false on a malformed sequence; the bad byte is kept as one unit.
bool DecodeModifiedUtf8(const char* bytes, std::u16string& out) {
  bool ok = true;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  // Only a raw zero byte ends the input. An embedded NUL has to arrive as C0 80, which the
  // two-byte branch turns into unit 0.
  while (*p) {
    unsigned c = *p;
    if (c < 0x80) {
      out += char16_t(c);
      p += 1;
    } else if ((c & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
      out += char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if ((c & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      out += char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
    } else {
      // Advancing by one byte lets decoding resume right after the bad one. A four-byte sequence
      // such as F0 9F 98 80 becomes four units, each through this branch.
      out += char16_t(c);
      ok = false;
      p += 1;
    }
  }
  return ok;
}

// Null bytes give a null string with no problem recorded. Malformed bytes are recorded, yet the
// string is still made from what was decoded.
jstring JNICALL NewStringUTF(JNIEnv* e, const char* bytes) {
  Entry in(e, "NewStringUTF");
  if (!bytes) {
    return nullptr;
  }
  std::u16string text;
  if (!DecodeModifiedUtf8(bytes, text)) {
    in.host.Problem("NewStringUTF: malformed modified UTF-8 in \"" + std::string(bytes) + "\"");
  }
  return reinterpret_cast<jstring>(in.Local(in.host.NewStringObj(text)));
}

jstring JNICALL NewStringFromUtf16(JNIEnv* e, const jchar* chars, jsize length) {
  Entry in(e, "NewString");
  // The sign is checked before the cast to size_t, which would turn -1 into a huge length. A null
  // pointer with length 0 passes and gives an empty string.
  if (length < 0 || (!chars && length > 0)) {
    in.host.Problem("NewString: " + std::to_string(length) + " characters at " +
                    (chars ? "a buffer" : "null"));
    return nullptr;
  }
  std::u16string text(reinterpret_cast<const char16_t*>(chars), size_t(length));
  return reinterpret_cast<jstring>(in.Local(in.host.NewStringObj(text)));
}

// Shared check of the string argument. Null records a problem and throws NullPointerException,
// while an object of another class only records a problem; both return null, so callers that read
// the text must test for it.
JObj* StringArg(Entry& in, jstring str) {
  JObj* s = in.Resolve(str);
  if (!s) {
    in.host.Problem(in.slot + ": null string");
    in.host.Throw(in.env, "java/lang/NullPointerException", in.slot);
    return nullptr;
  }
  if (s->cls != in.host.stringClass) {
    in.host.Problem(in.slot + ": a " + s->cls->name + " passed as a string");
    return nullptr;
  }
  return s;
}

jsize JNICALL GetStringLength(JNIEnv* e, jstring str) {
  Entry in(e, "GetStringLength");
  JObj* s = StringArg(in, str);
  // Counts UTF-16 units, so a surrogate pair adds 2.
  return s ? jsize(s->text.size()) : 0;
}

const jchar* JNICALL GetStringChars(JNIEnv* e, jstring str, jboolean* isCopy) {
  Entry in(e, "GetStringChars");
  JObj* s = StringArg(in, str);
  if (!s) {
    return nullptr;
  }
  jchar* chars = new jchar[s->text.size() + 1];
  std::memcpy(chars, s->text.data(), s->text.size() * sizeof(jchar));
  chars[s->text.size()] = 0;
  // The address is the key and the label starts with the name of the handing-out call.
  // ReleaseStringChars depends on that prefix, so the two must change together.
  in.env->buffers[chars] = "GetStringChars(\"" + Utf8(s->text) + "\")";
  if (isCopy) {
    *isCopy = JNI_TRUE;
  }
  return chars;
}

void JNICALL ReleaseStringChars(JNIEnv* e, jstring str, const jchar* chars) {
  Entry in(e, "ReleaseStringChars", true);
  // The result is ignored: a bad string is recorded, but the buffer is still looked up and freed.
  StringArg(in, str);
  auto it = in.env->buffers.find(chars);
  // Both kinds of buffer share one map. rfind at position 0 matches only a prefix, so a
  // GetStringUTFChars buffer is refused here and stays registered.
  if (it == in.env->buffers.end() || it->second.rfind("GetStringChars", 0) != 0) {
    in.host.Problem("ReleaseStringChars: not a buffer of GetStringChars on this thread");
    return;
  }
  in.env->buffers.erase(it);
  delete[] chars;
}

const char* JNICALL GetStringUTFChars(JNIEnv* e, jstring str, jboolean* isCopy) {
  Entry in(e, "GetStringUTFChars");
  JObj* s = StringArg(in, str);
  if (!s) {
    return nullptr;
  }
  std::string bytes = ModifiedUtf8(s->text);
  char* out = new char[bytes.size() + 1];
  std::memcpy(out, bytes.c_str(), bytes.size() + 1);
  in.env->buffers[out] = "GetStringUTFChars(\"" + Utf8(s->text) + "\")";
  if (isCopy) {
    *isCopy = JNI_TRUE;
  }
  return out;
}

void JNICALL ReleaseStringUTFChars(JNIEnv* e, jstring str, const char* chars) {
  Entry in(e, "ReleaseStringUTFChars", true);
  StringArg(in, str);
  auto it = in.env->buffers.find(chars);
  if (it == in.env->buffers.end() || it->second.rfind("GetStringUTFChars", 0) != 0) {
    in.host.Problem("ReleaseStringUTFChars: not a buffer of GetStringUTFChars on this thread");
    return;
  }
  in.env->buffers.erase(it);
  delete[] chars;
}

}  // namespace

namespace jnihost {

// Must run after the stubs are in the table, as BuildTables does, or they would replace these
// entries.
void FillStringSlots(JNINativeInterface_& envTable) {
  HOST_ENV_SLOT(NewString, &NewStringFromUtf16);
  HOST_ENV_SLOT(NewStringUTF, &NewStringUTF);
  HOST_ENV_SLOT(GetStringLength, &GetStringLength);
  HOST_ENV_SLOT(GetStringChars, &GetStringChars);
  HOST_ENV_SLOT(ReleaseStringChars, &ReleaseStringChars);
  HOST_ENV_SLOT(GetStringUTFChars, &GetStringUTFChars);
  HOST_ENV_SLOT(ReleaseStringUTFChars, &ReleaseStringUTFChars);
}

}  // namespace jnihost
