#include "bridge/VCaptureSettings.h"

#include "bridge/JniCall.h"
#include "bridge/JniEnv.h"
#include "bridge/VLogger.h"

VCaptureSettings VCaptureSettings::current;
jobject VCaptureSettings::javaSettings;

namespace {

const char SETTINGS_CLASS[] = "com/velmor/tarnel/capture/VCaptureSettings";
const char MODE_CLASS[] = "com/velmor/tarnel/capture/VCaptureSettings$Mode";
const char RECTANGLE_CLASS[] = "java/awt/Rectangle";
const char KEY_STROKE_SIGNATURE[] = "()Lcom/velmor/tarnel/capture/VKeyStroke;";

// Enough for the classes and objects of one load, which all go with the frame.
const jint LOAD_FRAME_CAPACITY = 16;

// Calls on one Java object; each failure is logged with what failed and
// leaves no exception pending.
class JavaReader {
public:
  // Member IDs are resolved on `cls` but used on `object`, so `cls` must be the object's class or
  // one it inherits from. The reader owns neither reference, and both must stay valid as long as
  // it is used.
  JavaReader(JNIEnv* env, jobject object, jclass cls) : env(env), object(object), cls(cls) {}

  // Null stands for a missing getter, a throw and a null result alike, so this suits only getters
  // that must return an object.
  jobject Object(const char* getter, const char* signature) {
    jmethodID method = Method(getter, signature);
    if (!method) return nullptr;
    jobject value = env->CallObjectMethod(object, method);
    if (Threw(getter)) return nullptr;
    if (!value) VLogger::Error("VCaptureSettings::Load %s returned null", getter);
    return value;
  }

  bool Int(const char* getter, int32_t* value) {
    jmethodID method = Method(getter, "()I");
    if (!method) return false;
    jint result = env->CallIntMethod(object, method);
    // The result of a call that threw means nothing, so `*value` is written only after this test.
    if (Threw(getter)) return false;
    *value = result;
    return true;
  }

  bool Boolean(const char* getter, bool* value) {
    jmethodID method = Method(getter, "()Z");
    if (!method) return false;
    jboolean result = env->CallBooleanMethod(object, method);
    if (Threw(getter)) return false;
    *value = result == JNI_TRUE;
    return true;
  }

  // A getter an older Java side may not have: its absence gives false and
  // leaves nothing pending. One that throws gives false too, logged.
  void OptionalBoolean(const char* getter, bool* value) {
    *value = false;
    jmethodID method = env->GetMethodID(cls, getter, "()Z");
    if (!method) {
      env->ExceptionClear();
      return;
    }
    jboolean result = env->CallBooleanMethod(object, method);
    if (Threw(getter)) return;
    *value = result == JNI_TRUE;
  }

  bool Field(const char* name, int32_t* value) {
    // Rectangle has public int fields for its position and size, while its getX and the like
    // return double and would not match the "()I" that Int looks up.
    jfieldID field = LookedUp(env, env->GetFieldID(cls, name, "I"),
                              "VCaptureSettings::Load field %s not found", name);
    if (!field) return false;
    *value = env->GetIntField(object, field);
    return true;
  }

private:
  jmethodID Method(const char* name, const char* signature) {
    return LookedUp(env, env->GetMethodID(cls, name, signature),
                    "VCaptureSettings::Load method %s%s not found", name, signature);
  }

  bool Threw(const char* getter) {
    return ClearJavaException(env, [&](const char* thrown) {
      VLogger::Error("VCaptureSettings::Load %s threw %s", getter, thrown);
    });
  }

  JNIEnv* env;
  jobject object;
  jclass cls;
};

jclass FindClass(JNIEnv* env, const char* name) {
  return LookedUp(env, env->FindClass(name), "VCaptureSettings::Load class %s not found", name);
}

bool ReadMode(JNIEnv* env, JavaReader& settings, int32_t* mode) {
  jobject constant =
      settings.Object("getMode", "()Lcom/velmor/tarnel/capture/VCaptureSettings$Mode;");
  if (!constant) return false;
  jclass modeClass = FindClass(env, MODE_CLASS);
  if (!modeClass) return false;
  JavaReader reader(env, constant, modeClass);
  int32_t ordinal = 0;
  // ordinal is inherited from java.lang.Enum: 0 gives MODE_MANUAL, while 1 and 2 both give
  // MODE_SMART.
  if (!reader.Int("ordinal", &ordinal)) return false;
  // Any mode but the first is smart, also one this library does not know.
  *mode = ordinal != 0 ? MODE_SMART : MODE_MANUAL;
  return true;
}

bool ReadBounds(JNIEnv* env, JavaReader& settings, VRect* bounds) {
  jclass rectangleClass = FindClass(env, RECTANGLE_CLASS);
  if (!rectangleClass) return false;
  jobject rectangle = settings.Object("getBounds", "()Ljava/awt/Rectangle;");
  if (!rectangle) return false;
  JavaReader reader(env, rectangle, rectangleClass);
  // The chain stops at the first field that fails and can leave the bounds half filled; that stays
  // in the temporary record, which Load then drops.
  return reader.Field("x", &bounds->x) && reader.Field("y", &bounds->y) &&
         reader.Field("width", &bounds->width) && reader.Field("height", &bounds->height);
}

bool ReadHotKey(JavaReader& settings, const char* getter, VKeyStroke* hotKey) {
  jobject keyStroke = settings.Object(getter, KEY_STROKE_SIGNATURE);
  // Object has already logged a null key stroke, and testing it here keeps VKeyStroke::Load from
  // logging it again. Every hot key is required: one null fails the whole load.
  return keyStroke && hotKey->Load(keyStroke);
}

bool ReadAll(JNIEnv* env, jobject settings, VCaptureSettings* loaded) {
  jclass settingsClass = FindClass(env, SETTINGS_CLASS);
  if (!settingsClass) return false;
  JavaReader reader(env, settings, settingsClass);

  if (!ReadMode(env, reader, &loaded->mode)) return false;
  if (!ReadBounds(env, reader, &loaded->bounds)) return false;

  if (!ReadHotKey(reader, "getScreenshotHotKey", &loaded->screenshotHotKey)) return false;
  VLogger::Debug("Capture Settings: Screenshot Hot Key 0x%x", loaded->screenshotHotKey.code);
  if (!ReadHotKey(reader, "getAnimationFrameHotKey", &loaded->animationFrameHotKey) ||
      !ReadHotKey(reader, "getPauseHotKey", &loaded->pauseHotKey) ||
      !ReadHotKey(reader, "getStopHotKey", &loaded->stopHotKey) ||
      !ReadHotKey(reader, "getCancelHotKey", &loaded->cancelHotKey)) {
    return false;
  }

  if (!reader.Int("getFrameRate", &loaded->frameRate) ||
      !reader.Int("getScreenshotDelay", &loaded->screenshotDelay)) {
    return false;
  }

  if (!reader.Boolean("isCompressDuringCapture", &loaded->compressDuringCapture) ||
      !reader.Boolean("isTrayIconVisible", &loaded->trayIconVisible)) {
    return false;
  }
  VLogger::Debug("Tray Icon Visible: %s", loaded->trayIconVisible ? "true" : "false");
  if (!reader.Boolean("isTrayIconBlinks", &loaded->trayIconBlinks) ||
      !reader.Boolean("isSoundPlayedOnScreenCapture", &loaded->soundPlayedOnScreenCapture) ||
      !reader.Boolean("isSoundPlayedOnAnimationCapture", &loaded->soundPlayedOnAnimationCapture) ||
      !reader.Boolean("isSoundPlayedOnKeyCapture", &loaded->soundPlayedOnKeyCapture) ||
      !reader.Boolean("isAddWheelAnimation", &loaded->addWheelAnimation)) {
    return false;
  }
  reader.OptionalBoolean("isDescribeTargets", &loaded->describeTargets);
  return true;
}

}  // namespace

bool VCaptureSettings::Load(jobject settings) {
  VLogger::Debug("Loading Capture Settings");
  // Stored before any check, so a failed load still changes what Reload will read, although the
  // settings themselves stay as they were.
  javaSettings = settings;
  if (!settings) {
    VLogger::Error("VCaptureSettings::Load no settings object");
    return false;
  }
  JNIEnv* env = GetJniEnv();
  if (!env) {
    VLogger::Error("VCaptureSettings::Load no Java environment");
    return false;
  }
  // A full load makes ten references here: three classes, the mode constant, the rectangle and
  // five key strokes. The rest of the capacity is room for an exception.
  VLocalFrame frame(env, LOAD_FRAME_CAPACITY);
  if (!FramePushed(frame, "VCaptureSettings::Load")) return false;
  // Kept apart until everything was read.
  VCaptureSettings loaded = {};
  if (!ReadAll(env, settings, &loaded)) return false;
  current = loaded;
  return true;
}

// Before any Load the static reference is null and this returns false. A local reference is bound
// to its thread, so the call must come from the thread that runs createSession.
bool VCaptureSettings::Reload() { return Load(javaSettings); }
