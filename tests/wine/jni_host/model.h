// What the parts of the JNI host share: the model of classes, objects and
// references, the host's state (JniHost::Impl), the entry every JNIEnv
// function makes, and how each part fills its slots of the function table.
// Included by the host's own files only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "jni_host.h"
// JNI_ENV_SLOT_NAMES and JNI_VM_SLOT_NAMES: the member names of the two
// function tables, in table order, read from the JDK's jni.h at configure time.
#include "jni_slots.h"

namespace jnihost {

struct JClassDef;

// One Java object. Only the members that the modelled classes need are used.
struct JObj {
  JClassDef* cls = nullptr;
  std::u16string text;               // String; Throwable message
  std::vector<JObj*> elements;       // object arrays
  std::map<std::string, jint> ints;  // int fields and int properties
  jint ordinal = -1;                 // enum constants
  JClassDef* classOf = nullptr;      // java/lang/Class: the class it stands for
  HostSettings settings;             // VCaptureSettings
  JObj* source = nullptr;            // VCaptureEvent
  JObj* state = nullptr;             // VCaptureEvent
  std::vector<std::string> setters;  // VCaptureEvent: setters in call order
  std::string loggerName;            // org/apache/log4j/Logger
};

struct Arg {
  jvalue v;
  JObj* obj = nullptr;
};

struct Ret {
  jvalue v;
  JObj* obj = nullptr;
  Ret() { v.j = 0; }
};

using Args = std::vector<Arg>;
using MethodImpl = std::function<Ret(JniHost::Impl&, JObj* self, const Args& args)>;

struct MethodDef {
  JClassDef* owner = nullptr;
  std::string name;
  std::string sig;
  bool isStatic = false;
  std::vector<std::string> params;  // JNI type descriptors
  std::string ret;
  MethodImpl impl;
  bool beyondContract = false;  // absent from a contract-only Java side
};

struct FieldDef {
  JClassDef* owner = nullptr;
  std::string name;
  std::string sig;
};

struct JClassDef {
  std::string name;
  JClassDef* super = nullptr;
  std::vector<std::unique_ptr<MethodDef>> methods;
  std::vector<std::unique_ptr<FieldDef>> fields;
  JObj* classObject = nullptr;
  bool beyondContract = false;  // absent from a contract-only Java side
};

enum class RefKind { Local, Global };

// A reference handle: what jobject points to. Handles are never freed while
// the host lives, so that a stale one can be recognised instead of crashing.
struct Ref {
  JObj* obj;
  RefKind kind;
  bool live;
  DWORD thread;
};

struct Frame {
  std::vector<Ref*> refs;
  size_t capacity = 16;
  size_t peak = 0;
  bool native = false;  // a native call's frame (or the thread's base frame)
};

struct ThreadEnv : JNIEnv_ {
  JniHost::Impl* host = nullptr;
  DWORD thread = 0;
  std::vector<Frame> frames;
  JObj* pending = nullptr;
  std::map<const void*, std::string> buffers;  // string buffers handed out, not yet released
  unsigned long calls = 0;
};

enum class CallForm { Virtual, Static, Constructor };

// The host whose Fatal ends the process (the one made last).
extern JniHost::Impl* fatalHost;

void Fatal(const char* table, size_t index, const char* slot);

// UTF-8 of a Java string, for records and messages.
std::string Utf8(const std::u16string& text);

void CheckSlotName(const char* const* names, size_t count, size_t index, const char* expected);

// Set a table slot and check that the generated slot names agree with the
// member's place in jni.h, so that the abort messages name the right slot.
#define HOST_ENV_SLOT(slot, fn)                                                \
  do {                                                                         \
    envTable.slot = (fn);                                                      \
    CheckSlotName(JNI_ENV_SLOT_NAMES, std::size(JNI_ENV_SLOT_NAMES),           \
                  offsetof(JNINativeInterface_, slot) / sizeof(void*), #slot); \
  } while (0)

// Each part of the host fills the slots of the JNIEnv functions it models.
void FillObjectSlots(JNINativeInterface_& envTable);     // objects.cpp
void FillCallSlots(JNINativeInterface_& envTable);       // calls.cpp
void FillStringSlots(JNINativeInterface_& envTable);     // strings.cpp
void FillReferenceSlots(JNINativeInterface_& envTable);  // references.cpp
void FillExceptionSlots(JNINativeInterface_& envTable);  // exceptions.cpp

}  // namespace jnihost

// The host's own files name the model unqualified.
using namespace jnihost;

struct JniHost::Impl {
  struct Vm : JavaVM_ {
    Impl* host;
  };

  JniHost* owner;
  std::recursive_mutex mutex;
  JNINativeInterface_ envTable;
  JNIInvokeInterface_ vmTable;
  Vm vm;

  std::map<std::string, std::unique_ptr<JClassDef>> classes;
  std::vector<std::unique_ptr<JObj>> objects;
  std::vector<std::unique_ptr<Ref>> refStore;
  std::unordered_set<const Ref*> refs;
  std::unordered_set<const MethodDef*> methodIds;
  std::unordered_set<const FieldDef*> fieldIds;
  std::map<DWORD, std::unique_ptr<ThreadEnv>> threads;
  std::vector<std::unique_ptr<ThreadEnv>> detached;  // kept so stale JNIEnv pointers stay readable

  std::vector<HostLogLine> logLines;
  std::vector<HostCaptureEvent> events;
  std::vector<std::string> problems;
  size_t problemsDropped = 0;
  std::map<std::string, int> lookups;
  std::map<std::string, std::u16string> resources;
  std::vector<jint> envVersions;
  JniHost::JavaSide javaSide;
  std::vector<std::string> absentMembers;

  JClassDef* objectClass = nullptr;
  JClassDef* enumClass = nullptr;
  JClassDef* stringClass = nullptr;
  JClassDef* classClass = nullptr;
  JClassDef* settingsClass = nullptr;
  JClassDef* rectangleClass = nullptr;
  JClassDef* keyStrokeClass = nullptr;
  JClassDef* stateClass = nullptr;
  JClassDef* eventClass = nullptr;
  JClassDef* sessionClass = nullptr;
  JClassDef* loggerClass = nullptr;
  JObj* manager = nullptr;
  JObj* resourceManager = nullptr;
  std::vector<JObj*> modes;
  std::vector<JObj*> states;
  std::vector<JObj*> statuses;
  std::map<std::string, JObj*> loggers;

  explicit Impl(JniHost* host);

  // Records of misuse (model.cpp).
  void Problem(const std::string& text);

  // Classes and objects (model.cpp).
  JClassDef* Define(const std::string& name, JClassDef* super);
  void Method(JClassDef* cls, const char* name, const char* sig, bool isStatic, MethodImpl impl);
  void Field(JClassDef* cls, const char* name, const char* sig);
  JObj* NewObj(JClassDef* cls);
  JObj* NewStringObj(const std::u16string& text);
  JObj* NewArray(const std::string& elementClass, const std::vector<JObj*>& elements);
  JObj* NewEnumConstant(JClassDef* cls, jint ordinal);
  JClassDef* FindClassDef(const std::string& name);
  static bool IsSubclass(const JClassDef* cls, const JClassDef* of);
  static std::string Describe(const MethodDef* m);
  void Throw(ThreadEnv* env, const char* cls, const std::string& message);

  // References and frames (references.cpp).
  jobject NewRef(ThreadEnv* env, JObj* obj, RefKind kind);
  jobject NewLocal(ThreadEnv* env, JObj* obj);
  Ref* FindRef(jobject handle);

  // The object behind a reference. A stale reference is reported and still
  // followed, so that one fault does not hide the ones after it.
  JObj* Resolve(ThreadEnv* env, jobject handle, const std::string& slot);
  JClassDef* ResolveClass(ThreadEnv* env, jobject handle, const std::string& slot);
  void PopFrame(ThreadEnv* env);

  // Member lookups (model.cpp).
  const MethodDef* LookUpMethod(JClassDef* cls, const std::string& name, const std::string& sig,
                                bool isStatic);
  std::string OtherSignatures(JClassDef* cls, const std::string& name);

  // Calls (calls.cpp).
  Args ReadArgs(ThreadEnv* env, const MethodDef* m, va_list* ap, const jvalue* array,
                const std::string& slot);
  Ret Invoke(ThreadEnv* env, const std::string& slot, CallForm form, char want, jobject target,
             jmethodID id, va_list* ap, const jvalue* array);

  void DefineClasses();
  void DefineJavaLang();
  void DefineRectangle();
  void DefineKeyStroke();
  void DefineSettings();
  void DefineState();
  void DefineEvent();
  void DefineManager();
  void DefineSession();
  void DefineResourceManager();
  void DefineLog4j();
  void BuildTables();
};

namespace jnihost {

// Every entry through the JNIEnv table: one lock for the whole host (the
// library calls from its session thread while the harness posts from its
// own), a call count, and the checks a checking JVM makes on entry.
struct Entry {
  ThreadEnv* env;
  JniHost::Impl& host;
  std::lock_guard<std::recursive_mutex> lock;
  std::string slot;

  Entry(JNIEnv* e, std::string name, bool safeWithPending = false)
      : env(static_cast<ThreadEnv*>(e)), host(*env->host), lock(host.mutex), slot(std::move(name)) {
    ++env->calls;
    if (env->thread != GetCurrentThreadId()) {
      host.Problem(slot + ": JNIEnv of thread " + std::to_string(env->thread) + " used on thread " +
                   std::to_string(GetCurrentThreadId()));
    }
    if (env->pending && !safeWithPending) {
      host.Problem(slot + ": called with a Java exception pending");
    }
  }

  JObj* Resolve(jobject ref) { return host.Resolve(env, ref, slot); }
  jobject Local(JObj* obj) { return host.NewLocal(env, obj); }
};

}  // namespace jnihost
