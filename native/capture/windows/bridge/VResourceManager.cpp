#include "bridge/VResourceManager.h"

#include <stdlib.h>

#include "bridge/JStringToAnsi.h"
#include "bridge/JniCall.h"
#include "bridge/JniEnv.h"
#include "bridge/VLogger.h"

namespace {

VResourceManager resourceManager;

// The class, the instance, the key, the text, and the exception of a failed
// call while it is described.
const jint FETCH_FRAME_CAPACITY = 5;

// The Java text for `key`, in the caller's local frame, or null.
jstring FetchJavaString(JNIEnv* env, const char* key) {
  jclass cls = LookedUp(env, env->FindClass("com/velmor/tarnel/resource/VResourceManager"),
                        "VResourceManager::GetString Unable to find class VResourceManager");
  if (cls == nullptr) return nullptr;
  jmethodID getInstance =
      env->GetStaticMethodID(cls, "getInstance", "()Lcom/velmor/tarnel/resource/VResourceManager;");
  jobject instance = getInstance ? env->CallStaticObjectMethod(cls, getInstance) : nullptr;
  jmethodID getString =
      instance != nullptr && !env->ExceptionCheck()
          ? env->GetMethodID(cls, "getString", "(Ljava/lang/String;)Ljava/lang/String;")
          : nullptr;
  jstring text = nullptr;
  if (getString != nullptr) {
    jstring javaKey = env->NewStringUTF(key);
    if (javaKey != nullptr)
      text = static_cast<jstring>(env->CallObjectMethod(instance, getString, javaKey));
  }
  // A missing method, or a Java getString that throws for an unknown key.
  bool failed = ClearJavaException(env, [&](const char* thrown) {
    VLogger::Error("VResourceManager::GetString Failed: %s (%s)", thrown, key);
  });
  return failed ? nullptr : text;
}

}  // namespace

VResourceManager::VResourceManager() {}

VResourceManager::~VResourceManager() {}

VResourceManager& VResourceManager::Instance() { return resourceManager; }

void VResourceManager::Forget() { cache.clear(); }

const char* VResourceManager::GetString(const char* key) {
  if (key == nullptr) return nullptr;
  std::map<std::string, std::string>::const_iterator hit = cache.find(key);
  if (hit != cache.end()) return hit->second.c_str();

  JNIEnv* env = GetJniEnv();
  if (env == nullptr) return nullptr;
  VLocalFrame frame(env, FETCH_FRAME_CAPACITY);
  if (!FramePushed(frame, "VResourceManager::GetString")) return nullptr;
  jstring text = FetchJavaString(env, key);
  if (text == nullptr) return nullptr;  // not cached: asked again next time
  char* ansi = JStringToAnsi(text);
  // An empty text converts to nothing; treat it like a missing one so the
  // caller's fallback applies.
  if (ansi == nullptr) return nullptr;
  const char* stored = cache.emplace(key, ansi).first->second.c_str();
  FreeAnsi(ansi);
  return stored;
}
