/*
 * Queries and resets the Java class Calls through its static methods, each inside a LocalFrame
 * that frees the local references made on the way, so only plain C++ values leave.
 */
#include "java_calls.h"

#include "jni_helpers.h"

namespace capture::test::JavaCalls {

namespace {
constexpr const char* kCalls = "com/velmor/tarnel/test/Calls";
}

int Count(const std::string& name) {
  LocalFrame frame;
  return CallStaticInt(kCalls, "get", "(Ljava/lang/String;)I", NewJavaString(name));
}

int Total() {
  LocalFrame frame;
  return CallStaticInt(kCalls, "total", "()I");
}

std::vector<std::string> Sequence() {
  std::vector<std::string> names;
  JNIEnv* env = Env();
  LocalFrame frame;
  auto array =
      static_cast<jobjectArray>(CallStaticObject(kCalls, "sequence", "()[Ljava/lang/String;"));
  if (!array) return names;
  jsize length = env->GetArrayLength(array);
  for (jsize i = 0; i < length; ++i) {
    auto name = static_cast<jstring>(env->GetObjectArrayElement(array, i));
    names.push_back(ToUtf8(name));
    // Freed per element, so a long sequence does not fill the 16-reference frame with names.
    env->DeleteLocalRef(name);
  }
  return names;
}

void Reset() {
  LocalFrame frame;
  CallStaticVoid(kCalls, "reset", "()V");
}

}  // namespace capture::test::JavaCalls
