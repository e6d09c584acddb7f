#include "test_settings.h"

#include "jni_helpers.h"

namespace capture::test {

namespace {

constexpr const char* kTestSettings = "com/velmor/tarnel/test/TestCaptureSettings";
constexpr const char* kMode = "com/velmor/tarnel/capture/VCaptureSettings$Mode";
constexpr const char* kApplySignature =
    "(Lcom/velmor/tarnel/capture/VCaptureSettings$Mode;IIII[III[Z)V";

}  // namespace

jobject ModeWithOrdinal(int ordinal) {
  JNIEnv* env = Env();
  LocalFrame frame;
  auto values = static_cast<jobjectArray>(
      CallStaticObject(kMode, "values", "()[Lcom/velmor/tarnel/capture/VCaptureSettings$Mode;"));
  if (!values) return nullptr;
  if (ordinal >= 0 && ordinal < env->GetArrayLength(values)) {
    // Pop closes the frame but carries this one reference out to the caller; returned directly, it
    // would die with the frame.
    return frame.Pop(env->GetObjectArrayElement(values, ordinal));
  }
  // No such constant in this Java side: make one. JNI neither runs the
  // enum's constructor nor minds that Enum's fields are final.
  jclass modeClass = FindClass(kMode);
  jclass enumClass = FindClass("java/lang/Enum");
  if (!modeClass || !enumClass) return nullptr;
  jobject forged = env->AllocObject(modeClass);
  if (!ExpectNoJavaException("allocating a Mode") || !forged) return nullptr;
  // Only ordinal and name are filled in, so ordinal 7 gives an object named MODE_7 that values()
  // does not list.
  env->SetIntField(forged, env->GetFieldID(enumClass, "ordinal", "I"), ordinal);
  std::string name = "MODE_" + std::to_string(ordinal);
  env->SetObjectField(forged, env->GetFieldID(enumClass, "name", "Ljava/lang/String;"),
                      env->NewStringUTF(name.c_str()));
  if (!ExpectNoJavaException("forging a Mode")) return nullptr;
  return frame.Pop(forged);
}

void ApplySettings(jobject settings, const SettingsSpec& plan) {
  JNIEnv* env = Env();
  LocalFrame frame;
  const KeySpec* keys[] = {&plan.screenshotHotKey, &plan.animationFrameHotKey, &plan.pauseHotKey,
                           &plan.stopHotKey, &plan.cancelHotKey};
  jint keyValues[10];
  for (int i = 0; i < 5; ++i) {
    keyValues[2 * i] = keys[i]->code;
    keyValues[2 * i + 1] = keys[i]->modifiers;
  }
  jintArray keyArray = env->NewIntArray(10);
  env->SetIntArrayRegion(keyArray, 0, 10, keyValues);
  jboolean flags[] = {plan.compressDuringCapture,
                      plan.trayIconVisible,
                      plan.trayIconBlinks,
                      plan.soundPlayedOnScreenCapture,
                      plan.soundPlayedOnAnimationCapture,
                      plan.soundPlayedOnKeyCapture,
                      plan.addWheelAnimation,
                      plan.describeTargets};
  jbooleanArray flagArray = env->NewBooleanArray(8);
  env->SetBooleanArrayRegion(flagArray, 0, 8, flags);
  CallVoid(settings, "apply", kApplySignature, ModeWithOrdinal(plan.mode), plan.bounds.x,
           plan.bounds.y, plan.bounds.width, plan.bounds.height, keyArray, plan.frameRate,
           plan.screenshotDelay, flagArray);
}

jobject NewTestSettings(const SettingsSpec& plan) {
  LocalFrame frame;
  jobject settings = NewObject(kTestSettings, "()V");
  if (!settings) return nullptr;
  ApplySettings(settings, plan);
  return frame.Pop(settings);
}

void SetSettingsFault(jobject settings, const std::string& getter, Fault fault) {
  LocalFrame frame;
  // The enum travels as its number, so the values of Fault must agree with those setFault expects.
  CallVoid(settings, "setFault", "(Ljava/lang/String;I)V", NewJavaString(getter),
           static_cast<jint>(fault));
}

jobject NewDefaultSettings() {
  return NewObject("com/velmor/tarnel/capture/VCaptureSettings", "()V");
}

}  // namespace capture::test
