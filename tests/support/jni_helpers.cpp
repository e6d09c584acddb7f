/*
 * Wraps the JNI calls that tests make, turning failed look-ups and Java exceptions into gtest
 * failures instead of leaving them pending. A call by name looks up the method, forwards its
 * variadic arguments to the V form of the JNI function, then lets ExpectNoJavaException report and
 * clear what was thrown. String contents cross as UTF-16 and are converted to or from UTF-8 here.
 * The helpers go through Env(), so they belong on the thread that created the JVM, once it has
 * started.
 */
#include "jni_helpers.h"

#include <cstdarg>

namespace capture::test {

LocalFrame::LocalFrame(jint capacity) {
  // A failed push leaves open false, so neither the destructor nor Pop takes away a frame that
  // belongs to someone else.
  open = Env()->PushLocalFrame(capacity) == JNI_OK;
  if (!open) ADD_FAILURE() << "PushLocalFrame(" << capacity << ") failed";
}

LocalFrame::~LocalFrame() {
  if (open) Env()->PopLocalFrame(nullptr);
}

// PopLocalFrame frees every reference of the frame, so keep itself is dead afterwards; callers
// must use the returned reference, which lives in the enclosing frame.
jobject LocalFrame::Pop(jobject keep) {
  if (!open) return keep;
  // Cleared first, so the destructor does not pop a second frame.
  open = false;
  return Env()->PopLocalFrame(keep);
}

std::string TakeJavaException(JNIEnv* env) {
  if (!env || !env->ExceptionCheck()) return {};
  jthrowable thrown = env->ExceptionOccurred();
  // Cleared before the look-up below, because JNI allows only a few functions while an exception
  // is pending; thrown keeps the object reachable.
  env->ExceptionClear();
  // Stays in place when toString throws or returns null, so the caller does not mistake the
  // exception for the empty text that means none.
  std::string text = "(exception without text)";
  jclass throwable = env->FindClass("java/lang/Throwable");
  if (throwable) {
    jmethodID toString = env->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
    jstring description = static_cast<jstring>(env->CallObjectMethod(thrown, toString));
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
    } else if (description) {
      text = ToUtf8(description);
      env->DeleteLocalRef(description);
    }
    env->DeleteLocalRef(throwable);
  } else {
    env->ExceptionClear();
  }
  env->DeleteLocalRef(thrown);
  return text;
}

bool ExpectNoJavaException(const char* where) {
  std::string pending = TakeJavaException(Env());
  if (pending.empty()) return true;
  ADD_FAILURE() << "Java exception pending " << where << ": " << pending;
  return false;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // Code points from U+10000 up take a surrogate pair: U+1F600 leaves 0xF600 here, giving 0xD83D
    // from the top bits and 0xDE00 from the low ten.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// The lead byte carries the sequence length and the top bits, each further byte six more: U+20AC
// becomes E2 82 AC. It does not check c, so callers must have replaced surrogates already.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The code point of the UTF-8 sequence that starts at in[i], in *c, and the
// sequence's length; 0 when no valid sequence starts there.
size_t DecodeUtf8At(const std::string& in, size_t i, char32_t* c) {
  unsigned char lead = static_cast<unsigned char>(in[i]);
  // Continuation bytes announced by the lead byte: 0xE2 gives 2. Bytes 0x80 to 0xBF and 0xF8
  // upwards cannot start a sequence and give -1.
  int extra = lead < 0x80           ? 0
              : (lead >> 5) == 0x6  ? 1
              : (lead >> 4) == 0xE  ? 2
              : (lead >> 3) == 0x1E ? 3
                                    : -1;
  // A sequence cut off by the end of the input is invalid: E2 82 alone has extra 2 at index 0 and
  // size 2.
  if (extra < 0 || i + extra >= in.size()) return 0;
  // The shift leaves just the payload bits of the lead: mask 0x1F, 0x0F or 0x07 for one, two or
  // three continuation bytes.
  char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = static_cast<unsigned char>(in[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // Smallest value that needs each length, which rejects overlong forms: C0 AF decodes to 0x2F,
  // below 0x80.
  static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *c = value;
  return static_cast<size_t>(extra) + 1;
}

// Invalid input becomes one replacement character per byte.
std::u16string Utf8ToUtf16(const std::string& in) {
  std::u16string out;
  size_t i = 0;
  while (i < in.size()) {
    char32_t c = 0;
    size_t length = DecodeUtf8At(in, i, &c);
    if (length == 0) {
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += length;
  }
  return out;
}

}  // namespace

std::string ToUtf8(const std::u16string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    // A high surrogate counts only with a low one right behind it: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = U+1F600, and the extra ++i skips the second unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The length is passed explicitly, so zeros inside the text survive.
jstring NewJavaString(const std::u16string& utf16) {
  return Env()->NewString(reinterpret_cast<const jchar*>(utf16.data()),
                          static_cast<jsize>(utf16.size()));
}

jstring NewJavaString(const std::string& utf8) { return NewJavaString(Utf8ToUtf16(utf8)); }

std::string ToUtf8(jstring text) {
  if (!text) return {};
  JNIEnv* env = Env();
  jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<size_t>(length), u'\0');
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(&units[0]));
  return ToUtf8(units);
}

jclass FindClass(const char* name) {
  jclass cls = Env()->FindClass(name);
  if (!cls) {
    // Taking the exception also clears it, so the test can go on making JNI calls.
    ADD_FAILURE() << "class " << name << " not found: " << TakeJavaException();
  }
  return cls;
}

jmethodID MethodId(jclass cls, const char* name, const char* signature) {
  // A null class comes from a failed FindClass, which has already reported it; a second failure
  // would only add noise.
  if (!cls) return nullptr;
  jmethodID id = Env()->GetMethodID(cls, name, signature);
  if (!id) ADD_FAILURE() << "method " << name << signature << " not found: " << TakeJavaException();
  return id;
}

jmethodID StaticMethodId(jclass cls, const char* name, const char* signature) {
  if (!cls) return nullptr;
  jmethodID id = Env()->GetStaticMethodID(cls, name, signature);
  if (!id)
    ADD_FAILURE() << "static method " << name << signature << " not found: " << TakeJavaException();
  return id;
}

namespace {

// The method of `target`'s class, or null after failing the test.
jmethodID InstanceMethod(jobject target, const char* name, const char* signature) {
  if (!target) {
    ADD_FAILURE() << "calling " << name << " on null";
    return nullptr;
  }
  JNIEnv* env = Env();
  jclass cls = env->GetObjectClass(target);
  jmethodID method = MethodId(cls, name, signature);
  // The method ID does not depend on this reference; it stays valid while the class is loaded, and
  // target keeps it loaded.
  env->DeleteLocalRef(cls);
  return method;
}

}  // namespace

// The arguments go to the JVM unchecked, so their C++ types must match signature. The result is a
// local reference in the caller's current frame; null may be a Java null or a reported failure.
jobject CallObject(jobject target, const char* name, const char* signature, ...) {
  jmethodID method = InstanceMethod(target, name, signature);
  if (!method) return nullptr;
  va_list args;
  va_start(args, signature);
  jobject result = Env()->CallObjectMethodV(target, method, args);
  va_end(args);
  // JNI leaves the result undefined when the method threw, so it is dropped then.
  return ExpectNoJavaException(name) ? result : nullptr;
}

void CallVoid(jobject target, const char* name, const char* signature, ...) {
  jmethodID method = InstanceMethod(target, name, signature);
  if (!method) return;
  va_list args;
  va_start(args, signature);
  Env()->CallVoidMethodV(target, method, args);
  va_end(args);
  ExpectNoJavaException(name);
}

jint CallInt(jobject target, const char* name, const char* signature, ...) {
  jmethodID method = InstanceMethod(target, name, signature);
  if (!method) return 0;
  va_list args;
  va_start(args, signature);
  jint result = Env()->CallIntMethodV(target, method, args);
  va_end(args);
  return ExpectNoJavaException(name) ? result : 0;
}

bool CallBoolean(jobject target, const char* name, const char* signature, ...) {
  jmethodID method = InstanceMethod(target, name, signature);
  if (!method) return false;
  va_list args;
  va_start(args, signature);
  jboolean result = Env()->CallBooleanMethodV(target, method, args);
  va_end(args);
  return ExpectNoJavaException(name) && result == JNI_TRUE;
}

jobject CallStaticObject(const char* className, const char* name, const char* signature, ...) {
  JNIEnv* env = Env();
  jclass cls = FindClass(className);
  jmethodID method = StaticMethodId(cls, name, signature);
  jobject result = nullptr;
  if (method) {
    va_list args;
    va_start(args, signature);
    result = env->CallStaticObjectMethodV(cls, method, args);
    va_end(args);
    if (!ExpectNoJavaException(name)) result = nullptr;
  }
  if (cls) env->DeleteLocalRef(cls);
  return result;
}

void CallStaticVoid(const char* className, const char* name, const char* signature, ...) {
  JNIEnv* env = Env();
  jclass cls = FindClass(className);
  jmethodID method = StaticMethodId(cls, name, signature);
  if (method) {
    va_list args;
    va_start(args, signature);
    env->CallStaticVoidMethodV(cls, method, args);
    va_end(args);
    ExpectNoJavaException(name);
  }
  if (cls) env->DeleteLocalRef(cls);
}

jint CallStaticInt(const char* className, const char* name, const char* signature, ...) {
  JNIEnv* env = Env();
  jclass cls = FindClass(className);
  jmethodID method = StaticMethodId(cls, name, signature);
  jint result = 0;
  if (method) {
    va_list args;
    va_start(args, signature);
    result = env->CallStaticIntMethodV(cls, method, args);
    va_end(args);
    if (!ExpectNoJavaException(name)) result = 0;
  }
  if (cls) env->DeleteLocalRef(cls);
  return result;
}

// Reads object-typed fields only, so signature must name a class or array type. Null means a
// missing class or field, or a field that holds null.
jobject StaticField(const char* className, const char* name, const char* signature) {
  JNIEnv* env = Env();
  jclass cls = FindClass(className);
  if (!cls) return nullptr;
  jfieldID field = env->GetStaticFieldID(cls, name, signature);
  jobject value = nullptr;
  if (!field) {
    ADD_FAILURE() << "static field " << className << "." << name
                  << " not found: " << TakeJavaException();
  } else {
    value = env->GetStaticObjectField(cls, field);
  }
  env->DeleteLocalRef(cls);
  return value;
}

jobject NewObject(const char* className, const char* constructorSignature, ...) {
  JNIEnv* env = Env();
  jclass cls = FindClass(className);
  jmethodID init = MethodId(cls, "<init>", constructorSignature);
  jobject result = nullptr;
  if (init) {
    va_list args;
    va_start(args, constructorSignature);
    result = env->NewObjectV(cls, init, args);
    va_end(args);
    if (!ExpectNoJavaException(className)) result = nullptr;
  }
  if (cls) env->DeleteLocalRef(cls);
  return result;
}

// The local reference stays the caller's to free; only the global one is owned here.
GlobalRef::GlobalRef(jobject local) : ref(local ? Env()->NewGlobalRef(local) : nullptr) {}

GlobalRef::~GlobalRef() {
  if (ref && Env()) Env()->DeleteGlobalRef(ref);
}

GlobalRef::GlobalRef(GlobalRef&& other) noexcept : ref(other.ref) { other.ref = nullptr; }

GlobalRef& GlobalRef::operator=(GlobalRef&& other) noexcept {
  if (this != &other) {
    if (ref) Env()->DeleteGlobalRef(ref);
    ref = other.ref;
    other.ref = nullptr;
  }
  return *this;
}

}  // namespace capture::test
