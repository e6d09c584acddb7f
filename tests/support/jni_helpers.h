// Small JNI helpers for tests: frames, strings, exceptions, calls into Java.
#pragma once

#include <jni.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "jvm_environment.h"
#include "local_refs.h"

namespace capture::test {

// Local references the JVM guarantees to a native method.
constexpr jint kNativeFrameCapacity = 16;

// A local frame, as the JVM opens one around every native method call.
class LocalFrame {
public:
  explicit LocalFrame(jint capacity = kNativeFrameCapacity);
  ~LocalFrame();
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

  // Pops the frame now, carrying one reference out to the enclosing frame.
  jobject Pop(jobject keep);

private:
  bool open = false;
};

// The pending Java exception as text ("java.lang.X: message"), cleared; empty if none.
std::string TakeJavaException(JNIEnv* env = Env());

// Fails the current test (non-fatally) and clears if a Java exception is pending.
bool ExpectNoJavaException(const char* where);

// Runs a call into the library as the JVM runs a native method: inside a
// local frame of its own; a Java exception left pending fails the test. A
// returned reference survives the frame, as a native method's result does.
// The library's local references are counted meanwhile: more than the frame
// holds fails the test (see local_refs.h), whatever the JVM reports.
template <class Call>
auto CallNative(Call&& call) -> decltype(call()) {
  using Result = decltype(call());
  LocalFrame frame;
  TrackedNativeFrame tracked(kNativeFrameCapacity);
  if constexpr (std::is_void_v<Result>) {
    call();
    ExpectNoJavaException("after the native call");
  } else if constexpr (std::is_convertible_v<Result, jobject>) {
    Result result = call();
    ExpectNoJavaException("after the native call");
    return static_cast<Result>(frame.Pop(result));
  } else {
    Result result = call();
    ExpectNoJavaException("after the native call");
    return result;
  }
}

// Java strings from and to UTF-8 / UTF-16. Invalid input becomes U+FFFD.
jstring NewJavaString(const std::string& utf8);
jstring NewJavaString(const std::u16string& utf16);
std::string ToUtf8(jstring text);
std::string ToUtf8(const std::u16string& utf16);

// Class, method and field look-ups that fail the test (fatally for the
// caller's use: they return null) when the member is missing.
jclass FindClass(const char* name);
jmethodID MethodId(jclass cls, const char* name, const char* signature);
jmethodID StaticMethodId(jclass cls, const char* name, const char* signature);

// Calls into Java by name, each checked: a Java exception fails the test
// (non-fatally), is cleared, and the call answers null, 0 or false.
// Instance methods are looked up on the object's own class.
jobject CallObject(jobject target, const char* name, const char* signature, ...);
void CallVoid(jobject target, const char* name, const char* signature, ...);
jint CallInt(jobject target, const char* name, const char* signature, ...);
bool CallBoolean(jobject target, const char* name, const char* signature, ...);
jobject CallStaticObject(const char* className, const char* name, const char* signature, ...);
void CallStaticVoid(const char* className, const char* name, const char* signature, ...);
jint CallStaticInt(const char* className, const char* name, const char* signature, ...);
jobject StaticField(const char* className, const char* name, const char* signature);
jobject NewObject(const char* className, const char* constructorSignature, ...);

// A global reference owned by the test.
class GlobalRef {
public:
  GlobalRef() = default;
  explicit GlobalRef(jobject local);
  ~GlobalRef();
  GlobalRef(GlobalRef&& other) noexcept;
  GlobalRef& operator=(GlobalRef&& other) noexcept;
  GlobalRef(const GlobalRef&) = delete;
  GlobalRef& operator=(const GlobalRef&) = delete;
  jobject get() const { return ref; }
  explicit operator bool() const { return ref != nullptr; }

private:
  jobject ref = nullptr;
};

}  // namespace capture::test
