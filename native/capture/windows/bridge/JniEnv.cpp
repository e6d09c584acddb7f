#include "bridge/JniEnv.h"

namespace {

// Set once at load time, never cleared.
JavaVM* savedVm = nullptr;

}  // namespace

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  savedVm = vm;
  return JNI_VERSION_1_2;
}

JNIEnv* GetJniEnv() {
  if (!savedVm) return nullptr;
  JNIEnv* env = nullptr;
  // A thread the VM does not know gets a null environment here.
  savedVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2);
  return env;
}
