#include "bridge/VResourceManager.h"

#include <stdlib.h>

#include "bridge/JStringToAnsi.h"
#include "bridge/JavaException.h"
#include "bridge/JniEnv.h"
#include "bridge/VLogger.h"

namespace {

VResourceManager resourceManager;

// The Java text for `key`, as a new local reference, or null.
jstring FetchJavaString(JNIEnv* env, const char* key) {
  jclass cls = env->FindClass("com/velmor/tarnel/resource/VResourceManager");
  if (cls == nullptr) {
    char description[256];
    TakeJavaException(env, description, sizeof(description));
    VLogger::Error("VResourceManager::GetString Unable to find class VResourceManager");
    return nullptr;
  }
  jstring text = nullptr;
  jmethodID getInstance =
      env->GetStaticMethodID(cls, "getInstance", "()Lcom/velmor/tarnel/resource/VResourceManager;");
  jobject instance = getInstance ? env->CallStaticObjectMethod(cls, getInstance) : nullptr;
  jmethodID getString = instance != nullptr && !env->ExceptionCheck()
                            ? env->GetMethodID(cls, "getString", "(Ljava/lang/String;)Ljava/lang/String;")
                            : nullptr;
  if (getString != nullptr) {
    jstring javaKey = env->NewStringUTF(key);
    if (javaKey != nullptr) {
      text = static_cast<jstring>(env->CallObjectMethod(instance, getString, javaKey));
      env->DeleteLocalRef(javaKey);
    }
  }
  char description[256];
  if (TakeJavaException(env, description, sizeof(description))) {
    // A missing method, or a Java getString that throws for an unknown key.
    VLogger::Error("VResourceManager::GetString Failed: %s (%s)", description, key);
    if (text != nullptr) env->DeleteLocalRef(text);
    text = nullptr;
  }
  if (instance != nullptr) env->DeleteLocalRef(instance);
  env->DeleteLocalRef(cls);
  return text;
}

}  // namespace

VResourceManager::VResourceManager() {}

VResourceManager::~VResourceManager() {}

VResourceManager& VResourceManager::Instance() { return resourceManager; }

const char* VResourceManager::GetString(const char* key) {
  if (key == nullptr) return nullptr;
  std::map<std::string, std::string>::const_iterator hit = cache.find(key);
  if (hit != cache.end()) return hit->second.c_str();

  JNIEnv* env = GetJniEnv();
  if (env == nullptr) return nullptr;
  jstring text = FetchJavaString(env, key);
  if (text == nullptr) return nullptr;  // not cached: asked again next time
  char* ansi = JStringToAnsi(text);
  env->DeleteLocalRef(text);
  // An empty text converts to nothing; treat it like a missing one so the
  // caller's fallback applies.
  if (ansi == nullptr) return nullptr;
  const char* stored = cache.emplace(key, ansi).first->second.c_str();
  free(ansi);
  return stored;
}
