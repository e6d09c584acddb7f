/*
 * Counts the local references that library code creates during a native call, and fails the test
 * when a frame holds more than its capacity. LocalRefVm hands out a per-thread CountingEnv whose
 * function table records references in the thread's tracker and forwards to the real JNIEnv.
 * TrackedNativeFrame opens the outermost tracked frame and, when the last one closes, turns the
 * tracker's report into test failures. Outside such a frame nothing is recorded, and references
 * made through the real env are not seen. Tracker and env are thread-local, so a call is judged by
 * its own thread's references alone.
 */
#include "local_refs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <type_traits>
#include <vector>

namespace capture::test {

namespace {

// Every function of the table below must take the counting env off before
// the real one sees it: HotSpot finds the thread from the env's address.
static_assert(sizeof(JNINativeInterface_) == (4 + 230) * sizeof(void*),
              "this jni.h has JNI functions the counting environment does not forward");

// What is known of one local frame. The entries of refs are handle values in order of creation,
// kept as keys for look-up; nothing here dereferences or frees them.
struct Frame {
  jint capacity;
  bool native;  // opened around a native call, not by the library
  std::vector<jobject> refs;
};

// The local frames of one thread, as far as tracked frames reach.
struct Tracker {
  // Outermost first. When not empty, the first entry is a native frame, because Push ignores
  // library frames until one is open.
  std::vector<Frame> frames;
  int live = 0;
  // Outlives the frames, so it can be read after the native call; the next outermost native frame
  // resets it.
  NativeFrameReport report;

  // The JVM puts a new local reference in the innermost frame, so that is the one charged. A null
  // result, such as a failed FindClass, takes no slot.
  void Add(jobject ref) {
    if (!ref || frames.empty()) return;
    Frame& top = frames.back();
    top.refs.push_back(ref);
    ++live;
    report.peak = std::max(report.peak, live);
    int count = static_cast<int>(top.refs.size());
    // Keeps only the worst overflow. With capacity 16 the 17th reference stores 17 of 16; reaching
    // 17 again changes nothing, reaching 18 replaces it. The capacity and kind of frame are stored
    // with it, since the frame is gone when the report is read.
    if (count > top.capacity && count > report.overCount) {
      report.overCount = count;
      report.overCapacity = top.capacity;
      report.overNativeFrame = top.native;
    }
  }

  // A reference of any frame may be deleted; one the tracker never saw
  // (an argument made by the test) changes nothing.
  void Remove(jobject ref) {
    if (!ref) return;
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
      auto found = std::find(frame->refs.rbegin(), frame->refs.rend(), ref);
      if (found != frame->refs.rend()) {
        // The base() of a reverse iterator points one past its element, so it is advanced first:
        // for the last element, next(found).base() is end() - 1.
        frame->refs.erase(std::next(found).base());
        --live;
        return;
      }
    }
  }

  void Push(jint capacity, bool native) {
    // Only a native frame starts tracking; library pushes and pops outside one are ignored.
    if (frames.empty() && !native) return;
    // A nested native call adds to the running report, so the outermost call reports for all of
    // them.
    if (frames.empty()) {
      report = NativeFrameReport();
      live = 0;
    }
    frames.push_back(Frame{capacity, native, {}});
  }

  // Callers check that a frame exists. The JVM frees a frame's references at once, so live drops
  // by all those still recorded.
  void Discard() {
    live -= static_cast<int>(frames.back().refs.size());
    frames.pop_back();
  }

  // The library's PopLocalFrame: the frame goes, its result lives on in the
  // enclosing one.
  void Pop(jobject kept) {
    if (frames.empty()) return;
    // The native frame is not the library's to pop. It stays in the list for EndNative to close,
    // and the pop is counted as one without a push.
    if (frames.back().native) {
      ++report.unbalancedFrames;
      return;
    }
    Discard();
    Add(kept);
  }

  void Ensure(jint more) {
    if (frames.empty()) return;
    Frame& top = frames.back();
    // Room for more on top of those already held: 10 references and a request for 16 raise a
    // capacity of 16 to 26. It never shrinks.
    top.capacity = std::max(top.capacity, static_cast<jint>(top.refs.size()) + more);
  }

  // Closes the innermost native frame and any frame the library left open.
  bool EndNative() {
    // Library frames still on top were pushed without a pop: two pushes and one pop leave one
    // here, counted once.
    while (!frames.empty() && !frames.back().native) {
      ++report.unbalancedFrames;
      Discard();
    }
    if (!frames.empty()) Discard();
    return frames.empty();
  }
};

// JNI envs and local references belong to one thread, so per-thread state needs no lock.
thread_local Tracker tracker;

// Standard layout with the JNIEnv first, so the functions can cast back.
struct CountingEnv {
  // Must stay the first member: Real casts the JNIEnv pointer the library holds back to
  // CountingEnv.
  JNIEnv env;
  JNIEnv* real;
  JavaVM* vm;
};

// The library holds a pointer into this object, so that pointer is valid only on its own thread
// and as long as the thread lives.
thread_local CountingEnv threadEnv;

JNIEnv* Real(JNIEnv* env) { return reinterpret_cast<CountingEnv*>(env)->real; }

// Forwards one function of the table; a local reference it answers counts.
template <auto Field>
struct Forward;

// The partial specialisation takes the member pointer's type apart, so each wrapper gets the exact
// signature of the table entry it replaces.
template <class R, class... A, R (JNICALL* JNINativeInterface_::*Field)(JNIEnv*, A...)>
struct Forward<Field> {
  static R JNICALL Call(JNIEnv* env, A... args) {
    JNIEnv* real = Real(env);
    // In C++ jclass, jstring, jthrowable and the array types convert to jobject; jmethodID,
    // jfieldID and buffers such as const jchar* do not and are passed on uncounted.
    if constexpr (std::is_pointer_v<R> && std::is_convertible_v<R, jobject>) {
      R result = (real->functions->*Field)(real, args...);
      tracker.Add(result);
      return result;
    } else {
      return (real->functions->*Field)(real, args...);
    }
  }

  // For functions that answer a jobject type which is not a local reference.
  static R JNICALL Plain(JNIEnv* env, A... args) {
    JNIEnv* real = Real(env);
    return (real->functions->*Field)(real, args...);
  }
};

jint JNICALL PushLocalFrame(JNIEnv* env, jint capacity) {
  jint result = Real(env)->PushLocalFrame(capacity);
  if (result == JNI_OK) tracker.Push(capacity, false);
  return result;
}

jobject JNICALL PopLocalFrame(JNIEnv* env, jobject result) {
  jobject kept = Real(env)->PopLocalFrame(result);
  // The kept reference is a new handle in the enclosing frame, so the tracker gets the JVM's
  // answer and not the argument.
  tracker.Pop(kept);
  return kept;
}

void JNICALL DeleteLocalRef(JNIEnv* env, jobject ref) {
  tracker.Remove(ref);
  Real(env)->DeleteLocalRef(ref);
}

jint JNICALL EnsureLocalCapacity(JNIEnv* env, jint capacity) {
  jint result = Real(env)->EnsureLocalCapacity(capacity);
  if (result == JNI_OK) tracker.Ensure(capacity);
  return result;
}

// Code that asks the env for its VM stays with the counting one.
jint JNICALL GetJavaVM(JNIEnv* env, JavaVM** vm) {
  jint result = Real(env)->GetJavaVM(vm);
  JavaVM* counting = reinterpret_cast<CountingEnv*>(env)->vm;
  if (result == JNI_OK && counting) *vm = counting;
  return result;
}

// The variadic forms go through the counting V forms.
// clang-format off
#define CAPTURE_LR_CALL_TYPES(X) \
  X(Object, jobject) X(Boolean, jboolean) X(Byte, jbyte) X(Char, jchar) X(Short, jshort) \
  X(Int, jint) X(Long, jlong) X(Float, jfloat) X(Double, jdouble)
// clang-format on

#define CAPTURE_LR_VARIADIC(Type, R)                                                             \
  R JNICALL Call##Type##Method(JNIEnv* env, jobject obj, jmethodID method, ...) {                \
    va_list args;                                                                                \
    va_start(args, method);                                                                      \
    R result = env->functions->Call##Type##MethodV(env, obj, method, args);                      \
    va_end(args);                                                                                \
    return result;                                                                               \
  }                                                                                              \
  R JNICALL CallNonvirtual##Type##Method(JNIEnv* env, jobject obj, jclass cls, jmethodID method, \
                                         ...) {                                                  \
    va_list args;                                                                                \
    va_start(args, method);                                                                      \
    R result = env->functions->CallNonvirtual##Type##MethodV(env, obj, cls, method, args);       \
    va_end(args);                                                                                \
    return result;                                                                               \
  }                                                                                              \
  R JNICALL CallStatic##Type##Method(JNIEnv* env, jclass cls, jmethodID method, ...) {           \
    va_list args;                                                                                \
    va_start(args, method);                                                                      \
    R result = env->functions->CallStatic##Type##MethodV(env, cls, method, args);                \
    va_end(args);                                                                                \
    return result;                                                                               \
  }
// Defines three functions for each of nine types. CallIntMethod, for one, packs its arguments into
// a va_list and calls CallIntMethodV of the counting table; in the Object forms that is where the
// result is counted, once.
CAPTURE_LR_CALL_TYPES(CAPTURE_LR_VARIADIC)
#undef CAPTURE_LR_VARIADIC

void JNICALL CallVoidMethod(JNIEnv* env, jobject obj, jmethodID method, ...) {
  va_list args;
  va_start(args, method);
  env->functions->CallVoidMethodV(env, obj, method, args);
  va_end(args);
}

void JNICALL CallNonvirtualVoidMethod(JNIEnv* env, jobject obj, jclass cls, jmethodID method, ...) {
  va_list args;
  va_start(args, method);
  env->functions->CallNonvirtualVoidMethodV(env, obj, cls, method, args);
  va_end(args);
}

void JNICALL CallStaticVoidMethod(JNIEnv* env, jclass cls, jmethodID method, ...) {
  va_list args;
  va_start(args, method);
  env->functions->CallStaticVoidMethodV(env, cls, method, args);
  va_end(args);
}

jobject JNICALL NewObject(JNIEnv* env, jclass cls, jmethodID method, ...) {
  va_list args;
  va_start(args, method);
  // Counted inside NewObjectV; adding it here too would count it twice.
  jobject result = env->functions->NewObjectV(env, cls, method, args);
  va_end(args);
  return result;
}

// Every other function of the table, forwarded as it is.
// clang-format off
#define CAPTURE_LR_FORWARDED(X) \
  X(GetVersion) X(DefineClass) X(FindClass) X(FromReflectedMethod) X(FromReflectedField) X(ToReflectedMethod) \
  X(GetSuperclass) X(IsAssignableFrom) X(ToReflectedField) X(Throw) X(ThrowNew) X(ExceptionOccurred) \
  X(ExceptionDescribe) X(ExceptionClear) X(FatalError) X(DeleteGlobalRef) X(IsSameObject) X(NewLocalRef) \
  X(AllocObject) X(NewObjectV) X(NewObjectA) X(GetObjectClass) X(IsInstanceOf) X(GetMethodID) \
  X(CallObjectMethodV) X(CallObjectMethodA) X(CallBooleanMethodV) X(CallBooleanMethodA) X(CallByteMethodV) \
  X(CallByteMethodA) X(CallCharMethodV) X(CallCharMethodA) X(CallShortMethodV) X(CallShortMethodA) \
  X(CallIntMethodV) X(CallIntMethodA) X(CallLongMethodV) X(CallLongMethodA) X(CallFloatMethodV) \
  X(CallFloatMethodA) X(CallDoubleMethodV) X(CallDoubleMethodA) X(CallVoidMethodV) X(CallVoidMethodA) \
  X(CallNonvirtualObjectMethodV) X(CallNonvirtualObjectMethodA) X(CallNonvirtualBooleanMethodV) \
  X(CallNonvirtualBooleanMethodA) X(CallNonvirtualByteMethodV) X(CallNonvirtualByteMethodA) \
  X(CallNonvirtualCharMethodV) X(CallNonvirtualCharMethodA) X(CallNonvirtualShortMethodV) \
  X(CallNonvirtualShortMethodA) X(CallNonvirtualIntMethodV) X(CallNonvirtualIntMethodA) \
  X(CallNonvirtualLongMethodV) X(CallNonvirtualLongMethodA) X(CallNonvirtualFloatMethodV) \
  X(CallNonvirtualFloatMethodA) X(CallNonvirtualDoubleMethodV) X(CallNonvirtualDoubleMethodA) \
  X(CallNonvirtualVoidMethodV) X(CallNonvirtualVoidMethodA) X(GetFieldID) X(GetObjectField) \
  X(GetBooleanField) X(GetByteField) X(GetCharField) X(GetShortField) X(GetIntField) X(GetLongField) \
  X(GetFloatField) X(GetDoubleField) X(SetObjectField) X(SetBooleanField) X(SetByteField) X(SetCharField) \
  X(SetShortField) X(SetIntField) X(SetLongField) X(SetFloatField) X(SetDoubleField) X(GetStaticMethodID) \
  X(CallStaticObjectMethodV) X(CallStaticObjectMethodA) X(CallStaticBooleanMethodV) \
  X(CallStaticBooleanMethodA) X(CallStaticByteMethodV) X(CallStaticByteMethodA) X(CallStaticCharMethodV) \
  X(CallStaticCharMethodA) X(CallStaticShortMethodV) X(CallStaticShortMethodA) X(CallStaticIntMethodV) \
  X(CallStaticIntMethodA) X(CallStaticLongMethodV) X(CallStaticLongMethodA) X(CallStaticFloatMethodV) \
  X(CallStaticFloatMethodA) X(CallStaticDoubleMethodV) X(CallStaticDoubleMethodA) X(CallStaticVoidMethodV) \
  X(CallStaticVoidMethodA) X(GetStaticFieldID) X(GetStaticObjectField) X(GetStaticBooleanField) \
  X(GetStaticByteField) X(GetStaticCharField) X(GetStaticShortField) X(GetStaticIntField) \
  X(GetStaticLongField) X(GetStaticFloatField) X(GetStaticDoubleField) X(SetStaticObjectField) \
  X(SetStaticBooleanField) X(SetStaticByteField) X(SetStaticCharField) X(SetStaticShortField) \
  X(SetStaticIntField) X(SetStaticLongField) X(SetStaticFloatField) X(SetStaticDoubleField) X(NewString) \
  X(GetStringLength) X(GetStringChars) X(ReleaseStringChars) X(NewStringUTF) X(GetStringUTFLength) \
  X(GetStringUTFChars) X(ReleaseStringUTFChars) X(GetArrayLength) X(NewObjectArray) X(GetObjectArrayElement) \
  X(SetObjectArrayElement) X(NewBooleanArray) X(NewByteArray) X(NewCharArray) X(NewShortArray) X(NewIntArray) \
  X(NewLongArray) X(NewFloatArray) X(NewDoubleArray) X(GetBooleanArrayElements) X(GetByteArrayElements) \
  X(GetCharArrayElements) X(GetShortArrayElements) X(GetIntArrayElements) X(GetLongArrayElements) \
  X(GetFloatArrayElements) X(GetDoubleArrayElements) X(ReleaseBooleanArrayElements) \
  X(ReleaseByteArrayElements) X(ReleaseCharArrayElements) X(ReleaseShortArrayElements) \
  X(ReleaseIntArrayElements) X(ReleaseLongArrayElements) X(ReleaseFloatArrayElements) \
  X(ReleaseDoubleArrayElements) X(GetBooleanArrayRegion) X(GetByteArrayRegion) X(GetCharArrayRegion) \
  X(GetShortArrayRegion) X(GetIntArrayRegion) X(GetLongArrayRegion) X(GetFloatArrayRegion) \
  X(GetDoubleArrayRegion) X(SetBooleanArrayRegion) X(SetByteArrayRegion) X(SetCharArrayRegion) \
  X(SetShortArrayRegion) X(SetIntArrayRegion) X(SetLongArrayRegion) X(SetFloatArrayRegion) \
  X(SetDoubleArrayRegion) X(RegisterNatives) X(UnregisterNatives) X(MonitorEnter) X(MonitorExit) \
  X(GetStringRegion) X(GetStringUTFRegion) X(GetPrimitiveArrayCritical) X(ReleasePrimitiveArrayCritical) \
  X(GetStringCritical) X(ReleaseStringCritical) X(DeleteWeakGlobalRef) X(ExceptionCheck) \
  X(NewDirectByteBuffer) X(GetDirectBufferAddress) X(GetDirectBufferCapacity) X(GetObjectRefType) \
  X(GetModule)
// clang-format on

JNINativeInterface_ BuildTable(const JNINativeInterface_& real) {
  // Starting from a copy keeps the reserved slots, and entries not replaced below, as the JVM has
  // them.
  JNINativeInterface_ table = real;
#define CAPTURE_LR_ASSIGN(Name) table.Name = &Forward<&JNINativeInterface_::Name>::Call;
  CAPTURE_LR_FORWARDED(CAPTURE_LR_ASSIGN)
#undef CAPTURE_LR_ASSIGN
#define CAPTURE_LR_ASSIGN(Type, R)                                    \
  table.Call##Type##Method = &Call##Type##Method;                     \
  table.CallNonvirtual##Type##Method = &CallNonvirtual##Type##Method; \
  table.CallStatic##Type##Method = &CallStatic##Type##Method;
  CAPTURE_LR_CALL_TYPES(CAPTURE_LR_ASSIGN)
#undef CAPTURE_LR_ASSIGN
  table.CallVoidMethod = &CallVoidMethod;
  table.CallNonvirtualVoidMethod = &CallNonvirtualVoidMethod;
  table.CallStaticVoidMethod = &CallStaticVoidMethod;
  table.NewObject = &NewObject;
  // Global references are no frame's business.
  table.NewGlobalRef = &Forward<&JNINativeInterface_::NewGlobalRef>::Plain;
  table.NewWeakGlobalRef = &Forward<&JNINativeInterface_::NewWeakGlobalRef>::Plain;
  table.PushLocalFrame = &PushLocalFrame;
  table.PopLocalFrame = &PopLocalFrame;
  table.DeleteLocalRef = &DeleteLocalRef;
  table.EnsureLocalCapacity = &EnsureLocalCapacity;
  table.GetJavaVM = &GetJavaVM;
  return table;
}

#undef CAPTURE_LR_FORWARDED
#undef CAPTURE_LR_CALL_TYPES

// One table for all threads: the JVM's own is the same for every thread.
const JNINativeInterface_* CountingTable(const JNINativeInterface_* real) {
  // Built on first use, which C++ guarantees to happen once even with several threads. The
  // wrappers call through each env's own functions pointer, so just the slots copied as they are
  // come from the first table.
  static const JNINativeInterface_ table = BuildTable(*real);
  return &table;
}

// GetEnv also serves other interfaces, such as JVMTI, whose version numbers carry these bits;
// JNI_VERSION_1_8 is 0x00010008 and has neither.
bool IsJniVersion(jint version) { return (version & 0x30000000) == 0; }

}  // namespace

// Changes a copy of the VM's table, so the real VM keeps its own functions. The shim points back
// into this object, which must therefore stay at its address while the library holds the VM
// pointer.
LocalRefVm::LocalRefVm(JavaVM* realVm) : table(*realVm->functions), real(realVm) {
  table.DestroyJavaVM = &LocalRefVm::DestroyJavaVM;
  table.AttachCurrentThread = &LocalRefVm::AttachCurrentThread;
  table.DetachCurrentThread = &LocalRefVm::DetachCurrentThread;
  table.GetEnv = &LocalRefVm::GetEnv;
  table.AttachCurrentThreadAsDaemon = &LocalRefVm::AttachCurrentThreadAsDaemon;
  shim.vm.functions = &table;
  shim.owner = this;
}

LocalRefVm* LocalRefVm::From(JavaVM* vm) { return reinterpret_cast<Shim*>(vm)->owner; }

// Rewrites the thread's one CountingEnv, so repeated calls on a thread answer the same pointer and
// the tracker's counts go on. On failure or a null env, the caller's pointer is not touched here.
jint LocalRefVm::HandOut(jint result, JNIEnv* realEnv, void** env) {
  if (result != JNI_OK || !realEnv) return result;
  threadEnv.env.functions = CountingTable(realEnv->functions);
  threadEnv.real = realEnv;
  threadEnv.vm = &shim.vm;
  *env = &threadEnv.env;
  return result;
}

jint JNICALL LocalRefVm::DestroyJavaVM(JavaVM*) {
  // Never let code under test take the test's JVM down.
  return JNI_ERR;
}

jint JNICALL LocalRefVm::AttachCurrentThread(JavaVM* vm, void** env, void* args) {
  LocalRefVm* self = From(vm);
  // The real env goes into a local first, so the caller's pointer is written only by HandOut, and
  // only on success.
  JNIEnv* realEnv = nullptr;
  jint result = self->real->AttachCurrentThread(reinterpret_cast<void**>(&realEnv), args);
  return self->HandOut(result, realEnv, env);
}

jint JNICALL LocalRefVm::DetachCurrentThread(JavaVM* vm) {
  return From(vm)->real->DetachCurrentThread();
}

jint JNICALL LocalRefVm::GetEnv(JavaVM* vm, void** env, jint version) {
  LocalRefVm* self = From(vm);
  // The JVM writes its own env to the caller's pointer; for a JNI version HandOut then replaces
  // it. Other interfaces are not JNIEnvs and must not be wrapped.
  jint result = self->real->GetEnv(env, version);
  if (!IsJniVersion(version)) return result;
  return self->HandOut(result, static_cast<JNIEnv*>(*env), env);
}

jint JNICALL LocalRefVm::AttachCurrentThreadAsDaemon(JavaVM* vm, void** env, void* args) {
  LocalRefVm* self = From(vm);
  JNIEnv* realEnv = nullptr;
  jint result = self->real->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&realEnv), args);
  return self->HandOut(result, realEnv, env);
}

// The capacity is a limit for the tracker to check; no frame is opened in the JVM here, which
// CallNative does with its LocalFrame.
TrackedNativeFrame::TrackedNativeFrame(jint capacity) { tracker.Push(capacity, true); }

TrackedNativeFrame::~TrackedNativeFrame() {
  // An inner native call leaves reporting to the outermost one.
  if (!tracker.EndNative()) return;
  const NativeFrameReport& report = tracker.report;
  if (report.overCount > 0) {
    ADD_FAILURE() << "local reference overflow: the library held " << report.overCount
                  << " local references in "
                  << (report.overNativeFrame ? "the native frame" : "a frame it pushed")
                  << " of capacity " << report.overCapacity
                  << " (peak in the native call: " << report.peak << ")";
  }
  if (report.unbalancedFrames > 0) {
    ADD_FAILURE()
        << "local frames unbalanced: " << report.unbalancedFrames
        << " PushLocalFrame/PopLocalFrame of the library without its pair in the native call";
  }
}

// Answers for the calling thread alone, and is back at 0 once the outermost native call has ended.
int LiveLocalRefs() { return tracker.live; }
int LocalRefPeak() { return tracker.report.peak; }
NativeFrameReport LastNativeFrameReport() { return tracker.report; }

}  // namespace capture::test
