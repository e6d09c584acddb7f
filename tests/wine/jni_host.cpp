/*
 * Stands in for a Java VM, so a native library can make JNI calls with no Java runtime, and
 * records what it did wrong. A call goes through the function table to an Entry, which locks the
 * host and checks thread and pending exception, then to Impl, which resolves handles and runs a
 * C++ lambda modelling the Java method. Objects, handles and IDs belong to Impl and are shared by
 * its threads under one recursive mutex. The harness attaches a thread, brackets each native call
 * with BeginNativeCall and EndNativeCall, then reads the records.
 */
#include "jni_host.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_set>
#include <utility>

// JNI_ENV_SLOT_NAMES and JNI_VM_SLOT_NAMES: the member names of the two
// function tables, in table order, read from the JDK's jni.h at configure time.
#include "jni_slots.h"

// One name per pointer-sized slot. The stub filler writes exactly as many pointers as there are
// names, so this equality is what keeps it inside the table and leaves no slot unset. A reordering
// of equal length passes here and is caught by CheckSlotName at run time.
static_assert(sizeof(JNINativeInterface_) == std::size(JNI_ENV_SLOT_NAMES) * sizeof(void*),
              "jni_slots.h is out of step with jni.h");
static_assert(sizeof(JNIInvokeInterface_) == std::size(JNI_VM_SLOT_NAMES) * sizeof(void*),
              "jni_slots.h is out of step with jni.h");

namespace {

struct JClassDef;

// One Java object. Only the members that the modelled classes need are used.
struct JObj {
  // Null only while java/lang/Object and java/lang/Class are being defined; DefineJavaLang fills
  // it in afterwards. Other code dereferences it without a test.
  JClassDef* cls = nullptr;
  std::u16string text;               // String; Throwable message
  std::vector<JObj*> elements;       // object arrays
  // Read with operator[], so a key that was never set reads as 0 and is added to the map.
  std::map<std::string, jint> ints;  // int fields and int properties
  jint ordinal = -1;                 // enum constants
  JClassDef* classOf = nullptr;      // java/lang/Class: the class it stands for
  HostSettings settings;             // VCaptureSettings
  JObj* source = nullptr;            // VCaptureEvent
  JObj* state = nullptr;             // VCaptureEvent
  // Compared as a whole when the event is fired, so a repeated, missing or reordered setter shows.
  std::vector<std::string> setters;  // VCaptureEvent: setters in call order
  std::string loggerName;            // org/apache/log4j/Logger
};

// An argument in both forms: v is the raw value the native side passed, obj is the object behind
// it once ReadArgs has resolved the handle. Method bodies read obj and need not deal with handles.
// For primitive types and null references obj stays null.
struct Arg {
  jvalue v;
  JObj* obj = nullptr;
};

// A method body returns an object through obj, never as a handle in v, because the local reference
// is made later by Result in the calling thread's current frame. The constructor zeroes the widest
// integer member, so a call that fails early yields 0, false or null.
struct Ret {
  jvalue v;
  JObj* obj = nullptr;
  Ret() { v.j = 0; }
};

using Args = std::vector<Arg>;
using MethodImpl = std::function<Ret(JniHost::Impl&, JObj* self, const Args& args)>;

// The address of a MethodDef is handed out as the jmethodID. The class holds it through
// unique_ptr, so that address survives growth of the methods vector, and the strings used for
// matching are those given to Impl::Method.
struct MethodDef {
  JClassDef* owner = nullptr;
  std::string name;
  std::string sig;
  bool isStatic = false;
  std::vector<std::string> params;  // JNI type descriptors
  std::string ret;
  MethodImpl impl;
};

struct FieldDef {
  JClassDef* owner = nullptr;
  std::string name;
  std::string sig;
};

// A modelled class. classObject is its java/lang/Class instance, and that object's classOf points
// back here, which is how a jclass handle is turned into a JClassDef.
struct JClassDef {
  std::string name;
  JClassDef* super = nullptr;
  std::vector<std::unique_ptr<MethodDef>> methods;
  std::vector<std::unique_ptr<FieldDef>> fields;
  JObj* classObject = nullptr;
};

enum class RefKind { Local, Global };

// A reference handle: what jobject points to. Handles are never freed while
// the host lives, so that a stale one can be recognised instead of crashing.
struct Ref {
  JObj* obj;
  RefKind kind;
  // Cleared when the reference is deleted or its frame is popped. The Ref itself stays in
  // refStore, so a later use finds live == false and can be named in a problem.
  bool live;
  // The thread that made the reference. It is checked for local references only; a global one may
  // be used from another thread.
  DWORD thread;
};

// One scope of local references. refs holds those still live, and peak is the highest count
// reached, which deletions do not lower. capacity starts at the 16 references JNI promises a
// native method; it is only recorded and reported, so going over it does not fail a call.
struct Frame {
  std::vector<Ref*> refs;
  size_t capacity = 16;
  size_t peak = 0;
  bool native = false;  // a native call's frame (or the thread's base frame)
};

// The JNIEnv of one attached thread. It derives from JNIEnv_, so the pointer given to the library
// can be cast back to reach the frames, the pending exception and the unreleased buffers, which
// are all per thread. frames must hold at least one entry whenever a local reference is made,
// because NewRef takes the last one unchecked.
struct ThreadEnv : JNIEnv_ {
  JniHost::Impl* host = nullptr;
  DWORD thread = 0;
  std::vector<Frame> frames;
  JObj* pending = nullptr;
  std::map<const void*, std::string> buffers;  // string buffers handed out, not yet released
  unsigned long calls = 0;
};

// Tells Invoke what the target handle means: the receiver for Virtual, a class for Static and
// Constructor.
enum class CallForm { Virtual, Static, Constructor };

// The host whose onFatal callback is told of a call to an unmodelled slot. The stubs get no host
// argument, so they have to find it through this global. The latest host built takes the place of
// an earlier one.
JniHost::Impl* fatalHost = nullptr;

void Fatal(const char* table, size_t index, const char* slot);

// A separate instantiation for each index lets the stub know which slot was called, since it
// ignores its arguments and learns nothing from the caller.
template <size_t I>
void JNICALL MissingEnvSlot() {
  Fatal("JNIEnv", I, JNI_ENV_SLOT_NAMES[I]);
}

template <size_t I>
void JNICALL MissingVmSlot() {
  Fatal("JavaVM", I, JNI_VM_SLOT_NAMES[I]);
}

// Expands to one assignment per index, so slots must have room for sizeof...(I) pointers.
// BuildTables runs it before the real functions are set, because it overwrites the whole table.
template <size_t... I>
void FillEnvStubs(void** slots, std::index_sequence<I...>) {
  ((slots[I] = reinterpret_cast<void*>(&MissingEnvSlot<I>)), ...);
}

template <size_t... I>
void FillVmStubs(void** slots, std::index_sequence<I...>) {
  ((slots[I] = reinterpret_cast<void*>(&MissingVmSlot<I>)), ...);
}

// Standard UTF-8 for logs and for lookup keys, unlike ModifiedUtf8. A surrogate pair is joined
// first: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. A
// surrogate without its partner is not rejected; it falls through to the three-byte form.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Skips the low surrogate that was just used, which would otherwise be written a second
      // time.
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Modified UTF-8, as JNI hands strings out: NUL as C0 80, each UTF-16 unit
// of a surrogate pair encoded on its own.
std::string ModifiedUtf8(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    uint32_t c = unit;
    // NUL is kept out of the one-byte case so that it drops into the two-byte one and becomes C0
    // 80. The result then holds no zero byte and can be read as a C string. The pair D83D DE00
    // becomes ED A0 BD ED B8 80, six bytes where Utf8 writes four.
    if (c != 0 && c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes modified UTF-8 (plain UTF-8 of the BMP decodes the same way).
// Returns false on a malformed sequence; the bad byte is kept as one unit.
bool DecodeModifiedUtf8(const char* bytes, std::u16string& out) {
  bool ok = true;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  while (*p) {
    unsigned c = *p;
    if (c < 0x80) {
      out += char16_t(c);
      p += 1;
    } else if ((c & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
      out += char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if ((c & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      out += char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
    } else {
      out += char16_t(c);
      ok = false;
      p += 1;
    }
  }
  return ok;
}

// Splits a JNI method signature into type descriptors: "(ILjava/lang/String;)V" gives the
// parameters "I" and "Ljava/lang/String;" and the return type "V". Parameters are appended, so
// params should be empty on entry, and on failure it may hold those read so far.
bool ParseSignature(const std::string& sig, std::vector<std::string>& params, std::string& ret) {
  if (sig.empty() || sig[0] != '(') {
    return false;
  }
  // Reads one type starting at i and leaves i just past it. Leading brackets stay part of the
  // type, so "[I" comes back as one descriptor. On failure type is left alone.
  auto readType = [&sig](size_t& i, std::string& type) {
    size_t start = i;
    while (i < sig.size() && sig[i] == '[') {
      ++i;
    }
    if (i >= sig.size()) {
      return false;
    }
    if (sig[i] == 'L') {
      size_t end = sig.find(';', i);
      if (end == std::string::npos) {
        return false;
      }
      i = end + 1;
    } else if (std::strchr("ZBCSIJFDV", sig[i]) != nullptr) {
      ++i;
    } else {
      return false;
    }
    type = sig.substr(start, i - start);
    return true;
  };
  size_t i = 1;
  while (i < sig.size() && sig[i] != ')') {
    std::string type;
    // V is accepted by readType because it is a valid return type, so it has to be refused here as
    // a parameter.
    if (!readType(i, type) || type == "V") {
      return false;
    }
    params.push_back(type);
  }
  if (i >= sig.size()) {
    return false;
  }
  ++i;
  // The return type must end the string, so trailing characters make the signature bad.
  return readType(i, ret) && i == sig.size();
}

}  // namespace

// The whole state of one host. Raw JObj, JClassDef, MethodDef and Ref pointers are used freely
// because their owners are the unique_ptr containers here, which keep addresses stable as they
// grow. Entries in objects and refStore are not removed during a run, so memory grows with the
// number of calls.
struct JniHost::Impl {
  // The JavaVM given out. GetEnv casts the pointer back to this type to find its host.
  struct Vm : JavaVM_ {
    Impl* host;
  };

  JniHost* owner;
  // Recursive, because the harness callbacks run while a JNI call holds it, and the JniHost
  // methods they may call lock it again on the same thread.
  std::recursive_mutex mutex;
  JNINativeInterface_ envTable;
  JNIInvokeInterface_ vmTable;
  Vm vm;

  std::map<std::string, std::unique_ptr<JClassDef>> classes;
  std::vector<std::unique_ptr<JObj>> objects;
  std::vector<std::unique_ptr<Ref>> refStore;
  // The sets of known addresses let a handle or ID be tested by value before it is dereferenced,
  // so a garbage pointer ends up as a recorded problem and is not read.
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
  // Each version passed to GetEnv, in call order, including those it refused.
  std::vector<jint> envVersions;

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

  // ---- records ----
  void Problem(const std::string& text) {
    if (problems.size() < 200) {
      problems.push_back(text);
    } else {
      ++problemsDropped;
    }
  }

  // ---- classes and objects ----
  JClassDef* Define(const std::string& name, JClassDef* super) {
    auto def = std::make_unique<JClassDef>();
    def->name = name;
    def->super = super;
    JClassDef* raw = def.get();
    classes[name] = std::move(def);
    raw->classObject = NewObj(classClass);
    raw->classObject->classOf = raw;
    return raw;
  }

  // Adds a method and registers its address as a valid ID. A signature that does not parse is a
  // mistake in the host's own class tables, so it aborts at start-up rather than being recorded as
  // a problem of the library.
  void Method(JClassDef* cls, const char* name, const char* sig, bool isStatic, MethodImpl impl) {
    auto m = std::make_unique<MethodDef>();
    m->owner = cls;
    m->name = name;
    m->sig = sig;
    m->isStatic = isStatic;
    m->impl = std::move(impl);
    if (!ParseSignature(m->sig, m->params, m->ret)) {
      std::fprintf(stderr, "jni_host: bad signature %s for %s.%s\n", sig, cls->name.c_str(), name);
      std::abort();
    }
    // Must come before the move below, which leaves m empty.
    methodIds.insert(m.get());
    cls->methods.push_back(std::move(m));
  }

  void Field(JClassDef* cls, const char* name, const char* sig) {
    auto f = std::make_unique<FieldDef>();
    f->owner = cls;
    f->name = name;
    f->sig = sig;
    fieldIds.insert(f.get());
    cls->fields.push_back(std::move(f));
  }

  JObj* NewObj(JClassDef* cls) {
    objects.push_back(std::make_unique<JObj>());
    objects.back()->cls = cls;
    return objects.back().get();
  }

  JObj* NewStringObj(const std::u16string& text) {
    JObj* s = NewObj(stringClass);
    s->text = text;
    return s;
  }

  // Makes a new array object on each call, but the elements are the same JObj pointers, so enum
  // constants taken from it keep their identity. The array class, such as "[Ljava/lang/String;",
  // is defined the first time an array of that element type is made.
  JObj* NewArray(const std::string& elementClass, const std::vector<JObj*>& elements) {
    std::string name = "[L" + elementClass + ";";
    JClassDef* cls = FindClassDef(name);
    if (!cls) {
      cls = Define(name, FindClassDef("java/lang/Object"));
    }
    JObj* array = NewObj(cls);
    array->elements = elements;
    return array;
  }

  JObj* NewEnumConstant(JClassDef* cls, jint ordinal) {
    JObj* c = NewObj(cls);
    c->ordinal = ordinal;
    return c;
  }

  JClassDef* FindClassDef(const std::string& name) {
    auto it = classes.find(name);
    return it == classes.end() ? nullptr : it->second.get();
  }

  // A class counts as a subclass of itself. A null cls gives false.
  static bool IsSubclass(const JClassDef* cls, const JClassDef* of) {
    for (; cls; cls = cls->super) {
      if (cls == of) {
        return true;
      }
    }
    return false;
  }

  static std::string Describe(const MethodDef* m) {
    return m->owner->name + "." + m->name + m->sig;
  }

  // Sets the thread's pending exception, replacing one already there. cls must name a throwable
  // from DefineJavaLang: the lookup is not checked, and later code reads the class name of the
  // exception. Each byte of the message becomes one UTF-16 unit, which suits ASCII text.
  void Throw(ThreadEnv* env, const char* cls, const std::string& message) {
    JObj* e = NewObj(FindClassDef(cls));
    e->text = std::u16string(message.begin(), message.end());
    env->pending = e;
  }

  // ---- references ----
  jobject NewRef(ThreadEnv* env, JObj* obj, RefKind kind) {
    if (!obj) {
      return nullptr;
    }
    refStore.push_back(std::make_unique<Ref>(Ref{obj, kind, true, env->thread}));
    Ref* r = refStore.back().get();
    refs.insert(r);
    if (kind == RefKind::Local) {
      Frame& frame = env->frames.back();
      frame.refs.push_back(r);
      frame.peak = std::max(frame.peak, frame.refs.size());
    }
    return reinterpret_cast<jobject>(r);
  }

  jobject NewLocal(ThreadEnv* env, JObj* obj) { return NewRef(env, obj, RefKind::Local); }

  // Compares the address with the known handles and never reads through an unknown one. A deleted
  // reference is still found, so callers must look at live themselves.
  Ref* FindRef(jobject handle) {
    Ref* r = reinterpret_cast<Ref*>(handle);
    return refs.count(r) ? r : nullptr;
  }

  // The object behind a reference. A stale reference is reported and still
  // followed, so that one fault does not hide the ones after it.
  JObj* Resolve(ThreadEnv* env, jobject handle, const std::string& slot) {
    if (!handle) {
      return nullptr;
    }
    Ref* r = FindRef(handle);
    if (!r) {
      Problem(slot + ": not a reference of this JVM");
      return nullptr;
    }
    if (!r->live) {
      Problem(slot + (r->kind == RefKind::Local
                          ? ": local reference used after its frame ended or after DeleteLocalRef"
                          : ": global reference used after DeleteGlobalRef"));
    } else if (r->kind == RefKind::Local && r->thread != env->thread) {
      Problem(slot + ": local reference of another thread");
    }
    return r->obj;
  }

  // Follows a jclass handle to the class it stands for. Null and ordinary objects are recorded as
  // problems and give null, so callers only have to stop.
  JClassDef* ResolveClass(ThreadEnv* env, jobject handle, const std::string& slot) {
    JObj* obj = Resolve(env, handle, slot);
    if (!obj) {
      Problem(slot + ": null class");
      return nullptr;
    }
    if (!obj->classOf) {
      Problem(slot + ": a " + obj->cls->name + " passed where a class was expected");
      return nullptr;
    }
    return obj->classOf;
  }

  void PopFrame(ThreadEnv* env) {
    for (Ref* r : env->frames.back().refs) {
      r->live = false;
    }
    env->frames.pop_back();
  }

  // ---- lookups ----
  const MethodDef* LookUpMethod(JClassDef* cls, const std::string& name, const std::string& sig,
                                bool isStatic) {
    for (const JClassDef* c = cls; c; c = c->super) {
      for (const auto& m : c->methods) {
        if (m->name == name && m->sig == sig && m->isStatic == isStatic) {
          return m.get();
        }
      }
      if (name == "<init>") {
        break;  // constructors are not inherited
      }
    }
    return nullptr;
  }

  // Builds the hint added to a "no such method" problem, for example " (declared: ()I, static
  // ()V)". It ignores the static flag on purpose of the search, so asking for an instance method
  // shows a static one of that name. Empty if the name is unknown.
  std::string OtherSignatures(JClassDef* cls, const std::string& name) {
    std::string found;
    for (const JClassDef* c = cls; c; c = c->super) {
      for (const auto& m : c->methods) {
        if (m->name == name) {
          found += (found.empty() ? " (declared: " : ", ") +
                   std::string(m->isStatic ? "static " : "") + m->sig;
        }
      }
    }
    return found.empty() ? found : found + ")";
  }

  // ---- calls ----
  Args ReadArgs(ThreadEnv* env, const MethodDef* m, va_list* ap, const jvalue* array,
                const std::string& slot) {
    Args args;
    for (size_t i = 0; i < m->params.size(); ++i) {
      const std::string& type = m->params[i];
      Arg arg;
      arg.v.j = 0;
      if (ap) {
        // Variadic arguments arrive promoted: small integers as int, float as double.
        switch (type[0]) {
          case 'Z': arg.v.z = jboolean(va_arg(*ap, int)); break;
          case 'B': arg.v.b = jbyte(va_arg(*ap, int)); break;
          case 'C': arg.v.c = jchar(va_arg(*ap, int)); break;
          case 'S': arg.v.s = jshort(va_arg(*ap, int)); break;
          case 'I': arg.v.i = va_arg(*ap, jint); break;
          case 'J': arg.v.j = va_arg(*ap, jlong); break;
          case 'F': arg.v.f = jfloat(va_arg(*ap, double)); break;
          case 'D': arg.v.d = va_arg(*ap, double); break;
          default: arg.v.l = va_arg(*ap, jobject); break;
        }
      } else if (array) {
        arg.v = array[i];
      } else {
        Problem(slot + ": null argument array for " + Describe(m));
        return {};
      }
      if (type[0] == 'L' || type[0] == '[') {
        arg.obj = Resolve(env, arg.v.l, slot);
        // Array types are not checked against a class, and an object type whose class is not
        // modelled is skipped too. A mismatch is only recorded; the argument is still passed on.
        JClassDef* expected =
            type[0] == 'L' ? FindClassDef(type.substr(1, type.size() - 2)) : nullptr;
        if (arg.obj && expected && !IsSubclass(arg.obj->cls, expected)) {
          Problem(slot + ": argument " + std::to_string(i + 1) + " of " + Describe(m) + " is a " +
                  arg.obj->cls->name);
        }
      }
      args.push_back(arg);
    }
    return args;
  }

  // The common path of all the Call and NewObject functions: check the ID, find the receiver or
  // class, check the return type, read the arguments, run the body. Mistakes that still leave
  // something to run are recorded and the call goes on; those that do not return an empty Ret. The
  // body run is the one the ID names, with no search for an override in the receiver's class.
  Ret Invoke(ThreadEnv* env, const std::string& slot, CallForm form, char want, jobject target,
             jmethodID id, va_list* ap, const jvalue* array) {
    const MethodDef* m = reinterpret_cast<const MethodDef*>(id);
    if (!m) {
      Problem(slot + ": null method ID");
      return {};
    }
    // Must come before the first read through m, since the pointer comes from the library and may
    // be anything.
    if (!methodIds.count(m)) {
      Problem(slot + ": not a method ID of this JVM");
      return {};
    }
    JObj* self = nullptr;
    if (form == CallForm::Virtual) {
      if (m->isStatic) {
        Problem(slot + ": static method " + Describe(m) + " called as an instance method");
      }
      self = Resolve(env, target, slot);
      if (!self) {
        Problem(slot + ": " + Describe(m) + " called on null");
        Throw(env, "java/lang/NullPointerException", Describe(m));
        return {};
      }
      if (!IsSubclass(self->cls, m->owner)) {
        Problem(slot + ": " + Describe(m) + " called on a " + self->cls->name);
      }
    } else {
      JClassDef* cls = ResolveClass(env, target, slot);
      if (!cls) {
        return {};
      }
      if (form == CallForm::Static) {
        if (!m->isStatic) {
          Problem(slot + ": instance method " + Describe(m) + " called as a static method");
        }
        if (!IsSubclass(cls, m->owner)) {
          Problem(slot + ": " + Describe(m) + " called through class " + cls->name);
        }
      } else {
        // The class must be the constructor's own, not a subclass, because the object made below
        // gets cls as its class.
        if (m->name != "<init>" || cls != m->owner) {
          Problem(slot + ": " + Describe(m) + " is not a constructor of " + cls->name);
          return {};
        }
        self = NewObj(cls);
      }
    }
    // Array return types count as objects, so "[Lx;" matches CallObjectMethod. A constructor's
    // signature returns V while NewObject returns an object, so constructors are left out of the
    // comparison.
    char returns = m->ret[0] == '[' ? 'L' : m->ret[0];
    if (form != CallForm::Constructor && returns != want) {
      Problem(slot + ": " + Describe(m) + " returns " + m->ret);
    }
    Args args = ReadArgs(env, m, ap, array, slot);
    // ReadArgs gives an empty list when the argument array was null, and running the body then
    // would index past its end. A method without parameters passes, since 0 equals 0.
    if (args.size() != m->params.size()) {
      return {};
    }
    Ret result = m->impl ? m->impl(*this, self, args) : Ret();
    // The body of a constructor returns nothing useful, so the new object is put into the result
    // here.
    if (form == CallForm::Constructor) {
      result.obj = self;
    }
    return result;
  }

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

namespace {

// Every entry through the JNIEnv table: one lock for the whole host (the
// library calls from its session thread while the harness posts from its
// own), a call count, and the checks a checking JVM makes on entry.
struct Entry {
  // Members are initialised in the order they are declared: host is reached through env, and lock
  // needs host's mutex. Changing the order would read members before they are set.
  ThreadEnv* env;
  JniHost::Impl& host;
  std::lock_guard<std::recursive_mutex> lock;
  std::string slot;

  // safeWithPending is true for functions that are accepted while an exception waits, such as the
  // release, delete and exception functions. Both checks only record a problem; the call goes on
  // either way.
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

// Reports the slot on stderr and to the harness, then ends the process with exit code 3. A stub
// knows neither the arguments nor the return type of the slot it fills, so there is no result it
// could give back to the caller.
void Fatal(const char* table, size_t index, const char* slot) {
  char message[256];
  std::snprintf(message, sizeof message,
                "Capture.dll called %s function %s (slot %u), which this JNI host does not provide",
                table, slot, unsigned(index));
  std::fprintf(stderr, "FATAL %s\n", message);
  std::fflush(stderr);
  if (fatalHost && fatalHost->owner->onFatal) {
    fatalHost->owner->onFatal(message);
  }
  // Comes after the callback, so output the callback wrote to stdout is not lost when the process
  // is terminated.
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 3);
  // Keeps the function from ever returning to the stub.
  for (;;) {
  }
}

// Maps a C++ return type to its signature letter, compared in Invoke, and to the word used in the
// JNI function name. A type without a specialisation fails to compile, so a new Call family needs
// one here and a branch in Result.
template <typename T>
struct Kind;
template <>
struct Kind<jobject> {
  static constexpr char code = 'L';
  static constexpr const char* name = "Object";
};
template <>
struct Kind<jint> {
  static constexpr char code = 'I';
  static constexpr const char* name = "Int";
};
template <>
struct Kind<jboolean> {
  static constexpr char code = 'Z';
  static constexpr const char* name = "Boolean";
};
template <>
struct Kind<void> {
  static constexpr char code = 'V';
  static constexpr const char* name = "Void";
};

// Takes the C++ result out of a Ret. An object becomes a new local reference in the current frame,
// so this has to run while the Entry still holds the lock.
template <typename T>
T Result(Entry& in, const Ret& r) {
  if constexpr (std::is_same_v<T, jobject>) {
    return in.Local(r.obj);
  } else if constexpr (std::is_same_v<T, jint>) {
    return r.v.i;
  } else if constexpr (std::is_same_v<T, jboolean>) {
    return r.v.z;
  }
}

// Shared by the three argument forms of each family; exactly one of ap and a is meant to be used,
// and the other is null. The slot name is put together for messages: Static, jint and "V" give
// "CallStaticIntMethodV".
template <typename T>
T Call(JNIEnv* e, CallForm form, const char* suffix, jobject target, jmethodID m, va_list* ap,
       const jvalue* a) {
  std::string slot = form == CallForm::Constructor ? std::string("NewObject") + suffix
                     : form == CallForm::Static
                         ? std::string("CallStatic") + Kind<T>::name + "Method" + suffix
                         : std::string("Call") + Kind<T>::name + "Method" + suffix;
  Entry in(e, slot);
  char want = form == CallForm::Constructor ? 'L' : Kind<T>::code;
  Ret r = in.host.Invoke(in.env, in.slot, form, want, target, m, ap, a);
  if constexpr (!std::is_void_v<T>) {
    return Result<T>(in, r);
  }
}

template <typename T>
T JNICALL CallMethod(JNIEnv* e, jobject obj, jmethodID m, ...) {
  va_list ap;
  va_start(ap, m);
  // A void result cannot be stored in a variable, so the two cases are written apart; both must
  // reach va_end after the arguments have been read.
  if constexpr (std::is_void_v<T>) {
    Call<T>(e, CallForm::Virtual, "", obj, m, &ap, nullptr);
    va_end(ap);
  } else {
    T r = Call<T>(e, CallForm::Virtual, "", obj, m, &ap, nullptr);
    va_end(ap);
    return r;
  }
}

template <typename T>
T JNICALL CallMethodV(JNIEnv* e, jobject obj, jmethodID m, va_list ap) {
  return Call<T>(e, CallForm::Virtual, "V", obj, m, &ap, nullptr);
}

template <typename T>
T JNICALL CallMethodA(JNIEnv* e, jobject obj, jmethodID m, const jvalue* a) {
  return Call<T>(e, CallForm::Virtual, "A", obj, m, nullptr, a);
}

template <typename T>
T JNICALL CallStaticMethod(JNIEnv* e, jclass cls, jmethodID m, ...) {
  va_list ap;
  va_start(ap, m);
  if constexpr (std::is_void_v<T>) {
    Call<T>(e, CallForm::Static, "", cls, m, &ap, nullptr);
    va_end(ap);
  } else {
    T r = Call<T>(e, CallForm::Static, "", cls, m, &ap, nullptr);
    va_end(ap);
    return r;
  }
}

template <typename T>
T JNICALL CallStaticMethodV(JNIEnv* e, jclass cls, jmethodID m, va_list ap) {
  return Call<T>(e, CallForm::Static, "V", cls, m, &ap, nullptr);
}

template <typename T>
T JNICALL CallStaticMethodA(JNIEnv* e, jclass cls, jmethodID m, const jvalue* a) {
  return Call<T>(e, CallForm::Static, "A", cls, m, nullptr, a);
}

jobject JNICALL NewObject(JNIEnv* e, jclass cls, jmethodID m, ...) {
  va_list ap;
  va_start(ap, m);
  jobject r = Call<jobject>(e, CallForm::Constructor, "", cls, m, &ap, nullptr);
  va_end(ap);
  return r;
}

jobject JNICALL NewObjectV(JNIEnv* e, jclass cls, jmethodID m, va_list ap) {
  return Call<jobject>(e, CallForm::Constructor, "V", cls, m, &ap, nullptr);
}

jobject JNICALL NewObjectA(JNIEnv* e, jclass cls, jmethodID m, const jvalue* a) {
  return Call<jobject>(e, CallForm::Constructor, "A", cls, m, nullptr, a);
}

// ---- classes, members ----

jclass JNICALL FindClass(JNIEnv* e, const char* name) {
  Entry in(e, "FindClass");
  JClassDef* cls = name ? in.host.FindClassDef(name) : nullptr;
  if (!cls) {
    std::string n = name ? name : "(null)";
    in.host.Problem("FindClass(\"" + n + "\"): no such class");
    in.host.Throw(in.env, "java/lang/NoClassDefFoundError", n);
    return nullptr;
  }
  return reinterpret_cast<jclass>(in.Local(cls->classObject));
}

// Serves both method ID functions. A failure leaves NoSuchMethodError pending, so a library that
// carries on without checking also gets a problem on its next call that is not allowed with an
// exception waiting.
jmethodID LookUpMethodId(JNIEnv* e, const char* slot, jclass clazz, const char* name,
                         const char* sig, bool isStatic) {
  Entry in(e, slot);
  JClassDef* cls = in.host.ResolveClass(in.env, clazz, in.slot);
  if (!cls || !name || !sig) {
    in.host.Throw(in.env, "java/lang/NoSuchMethodError", name ? name : "(null)");
    return nullptr;
  }
  const MethodDef* m = in.host.LookUpMethod(cls, name, sig, isStatic);
  if (!m) {
    in.host.Problem(in.slot + "(" + cls->name + ", \"" + name + "\", \"" + sig +
                    "\"): no such method" + in.host.OtherSignatures(cls, name));
    in.host.Throw(in.env, "java/lang/NoSuchMethodError", name);
    return nullptr;
  }
  return reinterpret_cast<jmethodID>(const_cast<MethodDef*>(m));
}

jmethodID JNICALL GetMethodID(JNIEnv* e, jclass cls, const char* name, const char* sig) {
  return LookUpMethodId(e, "GetMethodID", cls, name, sig, false);
}

jmethodID JNICALL GetStaticMethodID(JNIEnv* e, jclass cls, const char* name, const char* sig) {
  return LookUpMethodId(e, "GetStaticMethodID", cls, name, sig, true);
}

jfieldID JNICALL GetFieldID(JNIEnv* e, jclass clazz, const char* name, const char* sig) {
  Entry in(e, "GetFieldID");
  JClassDef* cls = in.host.ResolveClass(in.env, clazz, in.slot);
  // The loop condition also covers a null class, name or signature: the loop then does not run and
  // the call ends in the error below.
  for (const JClassDef* c = cls; c && name && sig; c = c->super) {
    for (const auto& f : c->fields) {
      if (f->name == name && f->sig == sig) {
        return reinterpret_cast<jfieldID>(f.get());
      }
    }
  }
  in.host.Problem(std::string("GetFieldID(") + (cls ? cls->name : "?") + ", \"" +
                  (name ? name : "") + "\", \"" + (sig ? sig : "") + "\"): no such field");
  in.host.Throw(in.env, "java/lang/NoSuchFieldError", name ? name : "(null)");
  return nullptr;
}

jint JNICALL GetIntField(JNIEnv* e, jobject obj, jfieldID id) {
  Entry in(e, "GetIntField");
  const FieldDef* f = reinterpret_cast<const FieldDef*>(id);
  if (!f || !in.host.fieldIds.count(f)) {
    in.host.Problem("GetIntField: not a field ID of this JVM");
    return 0;
  }
  JObj* self = in.Resolve(obj);
  if (!self) {
    in.host.Problem("GetIntField: field " + f->name + " read from null");
    in.host.Throw(in.env, "java/lang/NullPointerException", f->name);
    return 0;
  }
  if (f->sig != "I" || !JniHost::Impl::IsSubclass(self->cls, f->owner)) {
    in.host.Problem("GetIntField: field " + f->owner->name + "." + f->name + " (" + f->sig +
                    ") read from a " + self->cls->name);
    return 0;
  }
  // A field that was never given a value reads as 0, as an int field in Java does.
  return self->ints[f->name];
}

jclass JNICALL GetObjectClass(JNIEnv* e, jobject obj) {
  Entry in(e, "GetObjectClass");
  JObj* self = in.Resolve(obj);
  if (!self) {
    in.host.Problem("GetObjectClass: null object");
    return nullptr;
  }
  return reinterpret_cast<jclass>(in.Local(self->cls->classObject));
}

jboolean JNICALL IsInstanceOf(JNIEnv* e, jobject obj, jclass clazz) {
  Entry in(e, "IsInstanceOf");
  JObj* self = in.Resolve(obj);
  JClassDef* cls = in.host.ResolveClass(in.env, clazz, in.slot);
  if (!self) {
    return JNI_TRUE;  // null is an instance of every class, as JNI defines it
  }
  return cls && JniHost::Impl::IsSubclass(self->cls, cls) ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL IsSameObject(JNIEnv* e, jobject a, jobject b) {
  // Compares the objects behind the handles, so a local and a global reference to one object are
  // the same, and two nulls are too.
  Entry in(e, "IsSameObject", true);
  return in.Resolve(a) == in.Resolve(b) ? JNI_TRUE : JNI_FALSE;
}

// ---- strings ----

jstring JNICALL NewStringUTF(JNIEnv* e, const char* bytes) {
  Entry in(e, "NewStringUTF");
  if (!bytes) {
    return nullptr;
  }
  std::u16string text;
  if (!DecodeModifiedUtf8(bytes, text)) {
    in.host.Problem("NewStringUTF: malformed modified UTF-8 in \"" + std::string(bytes) + "\"");
  }
  return reinterpret_cast<jstring>(in.Local(in.host.NewStringObj(text)));
}

// Goes into the table's NewString slot. Inside Impl the plain name NewString would find the
// JniHost member of that name first. The length is explicit, so embedded NULs are kept, and a null
// buffer is allowed with length 0 only.
jstring JNICALL NewStringFromUtf16(JNIEnv* e, const jchar* chars, jsize length) {
  Entry in(e, "NewString");
  if (length < 0 || (!chars && length > 0)) {
    in.host.Problem("NewString: " + std::to_string(length) + " characters at " +
                    (chars ? "a buffer" : "null"));
    return nullptr;
  }
  std::u16string text(reinterpret_cast<const char16_t*>(chars), size_t(length));
  return reinterpret_cast<jstring>(in.Local(in.host.NewStringObj(text)));
}

// Resolves a string argument. Null raises NullPointerException as well as a problem; an object of
// another class is only recorded. Callers must handle the null returned in both cases.
JObj* StringArg(Entry& in, jstring str) {
  JObj* s = in.Resolve(str);
  if (!s) {
    in.host.Problem(in.slot + ": null string");
    in.host.Throw(in.env, "java/lang/NullPointerException", in.slot);
    return nullptr;
  }
  if (s->cls != in.host.stringClass) {
    in.host.Problem(in.slot + ": a " + s->cls->name + " passed as a string");
    return nullptr;
  }
  return s;
}

jsize JNICALL GetStringLength(JNIEnv* e, jstring str) {
  Entry in(e, "GetStringLength");
  JObj* s = StringArg(in, str);
  return s ? jsize(s->text.size()) : 0;
}

const jchar* JNICALL GetStringChars(JNIEnv* e, jstring str, jboolean* isCopy) {
  Entry in(e, "GetStringChars");
  JObj* s = StringArg(in, str);
  if (!s) {
    return nullptr;
  }
  // Always a copy, with one extra unit for a terminating zero: three characters take four units.
  // The copy belongs to the library until ReleaseStringChars.
  jchar* chars = new jchar[s->text.size() + 1];
  std::memcpy(chars, s->text.data(), s->text.size() * sizeof(jchar));
  chars[s->text.size()] = 0;
  // The text is both the message for a buffer never released and the mark of its kind: the release
  // function looks for the leading function name, so a buffer cannot be released through the wrong
  // one of the pair.
  in.env->buffers[chars] = "GetStringChars(\"" + Utf8(s->text) + "\")";
  if (isCopy) {
    *isCopy = JNI_TRUE;
  }
  return chars;
}

void JNICALL ReleaseStringChars(JNIEnv* e, jstring str, const jchar* chars) {
  Entry in(e, "ReleaseStringChars", true);
  StringArg(in, str);
  auto it = in.env->buffers.find(chars);
  // rfind with position 0 tests for a prefix. Buffers are kept per thread, so one obtained on
  // another thread is not found here. A refused pointer is not freed, since it may not come from
  // new[].
  if (it == in.env->buffers.end() || it->second.rfind("GetStringChars", 0) != 0) {
    in.host.Problem("ReleaseStringChars: not a buffer of GetStringChars on this thread");
    return;
  }
  in.env->buffers.erase(it);
  delete[] chars;
}

const char* JNICALL GetStringUTFChars(JNIEnv* e, jstring str, jboolean* isCopy) {
  Entry in(e, "GetStringUTFChars");
  JObj* s = StringArg(in, str);
  if (!s) {
    return nullptr;
  }
  // The modified form holds no zero byte inside the text, so the C string handed out is never cut
  // short by a NUL character.
  std::string bytes = ModifiedUtf8(s->text);
  char* out = new char[bytes.size() + 1];
  std::memcpy(out, bytes.c_str(), bytes.size() + 1);
  in.env->buffers[out] = "GetStringUTFChars(\"" + Utf8(s->text) + "\")";
  if (isCopy) {
    *isCopy = JNI_TRUE;
  }
  return out;
}

void JNICALL ReleaseStringUTFChars(JNIEnv* e, jstring str, const char* chars) {
  Entry in(e, "ReleaseStringUTFChars", true);
  StringArg(in, str);
  auto it = in.env->buffers.find(chars);
  if (it == in.env->buffers.end() || it->second.rfind("GetStringUTFChars", 0) != 0) {
    in.host.Problem("ReleaseStringUTFChars: not a buffer of GetStringUTFChars on this thread");
    return;
  }
  in.env->buffers.erase(it);
  delete[] chars;
}

// ---- arrays ----

JObj* ArrayArg(Entry& in, jobject array) {
  JObj* a = in.Resolve(array);
  if (!a || a->cls->name[0] != '[') {
    in.host.Problem(in.slot + (a ? ": a " + a->cls->name + " passed as an array" : ": null array"));
    if (!a) {
      in.host.Throw(in.env, "java/lang/NullPointerException", in.slot);
    }
    return nullptr;
  }
  return a;
}

jsize JNICALL GetArrayLength(JNIEnv* e, jarray array) {
  Entry in(e, "GetArrayLength");
  JObj* a = ArrayArg(in, array);
  return a ? jsize(a->elements.size()) : 0;
}

jobject JNICALL GetObjectArrayElement(JNIEnv* e, jobjectArray array, jsize index) {
  Entry in(e, "GetObjectArrayElement");
  JObj* a = ArrayArg(in, array);
  if (!a) {
    return nullptr;
  }
  // The sign is tested first, because a negative index converted to size_t would become a huge
  // number.
  if (index < 0 || size_t(index) >= a->elements.size()) {
    in.host.Problem("GetObjectArrayElement: index " + std::to_string(index) + " out of bounds of " +
                    a->cls->name + " of length " + std::to_string(a->elements.size()));
    in.host.Throw(in.env, "java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
    return nullptr;
  }
  return in.Local(a->elements[index]);
}

// ---- references and frames ----

jobject JNICALL NewGlobalRef(JNIEnv* e, jobject obj) {
  Entry in(e, "NewGlobalRef");
  // Resolving first means a stale source reference is recorded and still gives a usable global
  // one. A null object gives a null handle.
  return in.host.NewRef(in.env, in.Resolve(obj), RefKind::Global);
}

void JNICALL DeleteGlobalRef(JNIEnv* e, jobject obj) {
  Entry in(e, "DeleteGlobalRef", true);
  if (!obj) {
    return;
  }
  Ref* r = in.host.FindRef(obj);
  if (!r || r->kind != RefKind::Global || !r->live) {
    in.host.Problem(std::string("DeleteGlobalRef: ") + (!r ? "not a reference of this JVM"
                                                        : r->kind != RefKind::Global
                                                            ? "a local reference"
                                                            : "already deleted"));
    return;
  }
  // The Ref is marked dead but stays known, so a second delete is reported as "already deleted"
  // and not as an unknown handle.
  r->live = false;
}

void JNICALL DeleteLocalRef(JNIEnv* e, jobject obj) {
  Entry in(e, "DeleteLocalRef", true);
  if (!obj) {
    return;
  }
  Ref* r = in.host.FindRef(obj);
  if (!r || r->kind != RefKind::Local || !r->live || r->thread != in.env->thread) {
    in.host.Problem(std::string("DeleteLocalRef: ") +
                    (!r                          ? "not a reference of this JVM"
                     : r->kind != RefKind::Local ? "a global reference"
                     : !r->live                  ? "already deleted or out of its frame"
                                                 : "a local reference of another thread"));
    return;
  }
  r->live = false;
  // Takes the reference out of the frame that holds it, searching from the innermost outwards, as
  // it may have been made before a PushLocalFrame. This is what lowers the live count that
  // EndNativeCall reports.
  for (auto frame = in.env->frames.rbegin(); frame != in.env->frames.rend(); ++frame) {
    for (auto it = frame->refs.begin(); it != frame->refs.end(); ++it) {
      if (*it == r) {
        frame->refs.erase(it);
        return;
      }
    }
  }
}

jobject JNICALL NewLocalRef(JNIEnv* e, jobject obj) {
  Entry in(e, "NewLocalRef");
  return in.Local(in.Resolve(obj));
}

jint JNICALL PushLocalFrame(JNIEnv* e, jint capacity) {
  Entry in(e, "PushLocalFrame", true);
  if (capacity < 0) {
    in.host.Problem("PushLocalFrame: negative capacity");
    return JNI_ERR;
  }
  Frame frame;
  frame.capacity = size_t(capacity);
  in.env->frames.push_back(frame);
  return JNI_OK;
}

jobject JNICALL PopLocalFrame(JNIEnv* e, jobject result) {
  Entry in(e, "PopLocalFrame", true);
  // Base and native frames belong to the harness; popping one here would kill references the
  // library did not make and upset EndNativeCall.
  if (in.env->frames.back().native) {
    in.host.Problem("PopLocalFrame: no frame of PushLocalFrame to pop");
    return nullptr;
  }
  // The order matters: the result is usually a reference in the frame about to go, so it is
  // resolved while still live. After the pop a new reference to the same object is made in the
  // frame below.
  JObj* keep = in.Resolve(result);
  in.host.PopFrame(in.env);
  return in.Local(keep);
}

jint JNICALL EnsureLocalCapacity(JNIEnv* e, jint capacity) {
  Entry in(e, "EnsureLocalCapacity");
  if (capacity < 0) {
    in.host.Problem("EnsureLocalCapacity: negative capacity");
    return JNI_ERR;
  }
  Frame& frame = in.env->frames.back();
  // Makes room for that many more references on top of the live ones and never shrinks: with 5
  // live and a capacity of 16, asking for 20 gives max(16, 25) = 25.
  frame.capacity = std::max(frame.capacity, frame.refs.size() + size_t(capacity));
  return JNI_OK;
}

// ---- exceptions ----

jboolean JNICALL ExceptionCheck(JNIEnv* e) {
  Entry in(e, "ExceptionCheck", true);
  return in.env->pending ? JNI_TRUE : JNI_FALSE;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv* e) {
  Entry in(e, "ExceptionOccurred", true);
  return reinterpret_cast<jthrowable>(in.Local(in.env->pending));
}

void JNICALL ExceptionClear(JNIEnv* e) {
  Entry in(e, "ExceptionClear", true);
  in.env->pending = nullptr;
}

void JNICALL ExceptionDescribe(JNIEnv* e) {
  Entry in(e, "ExceptionDescribe", true);
  if (in.env->pending) {
    // Prints and then clears the exception, so the library may go on making calls without a
    // separate ExceptionClear.
    std::printf("INFO Java exception described by Capture.dll: %s: %s\n",
                in.env->pending->cls->name.c_str(), Utf8(in.env->pending->text).c_str());
    std::fflush(stdout);
    in.env->pending = nullptr;
  }
}

// ---- the VM ----

jint JNICALL GetEnv(JavaVM* vm, void** penv, jint version) {
  JniHost::Impl* host = static_cast<JniHost::Impl::Vm*>(vm)->host;
  std::lock_guard<std::recursive_mutex> lock(host->mutex);
  host->envVersions.push_back(version);
  if (!penv) {
    host->Problem("GetEnv: null result pointer");
    return JNI_ERR;
  }
  *penv = nullptr;
  auto it = host->threads.find(GetCurrentThreadId());
  if (it == host->threads.end()) {
    host->Problem("GetEnv: thread " + std::to_string(GetCurrentThreadId()) +
                  " is not attached to the JVM");
    return JNI_EDETACHED;
  }
  switch (version) {
    case JNI_VERSION_1_1:
    case JNI_VERSION_1_2:
    case JNI_VERSION_1_4:
    case JNI_VERSION_1_6:
    case JNI_VERSION_1_8:
    case JNI_VERSION_9:
    case JNI_VERSION_10: break;
    default:
      host->Problem("GetEnv: unknown JNI version " + std::to_string(version));
      return JNI_EVERSION;
  }
  *penv = static_cast<JNIEnv*>(it->second.get());
  return JNI_OK;
}

// Aborts if the name list and the header disagree on the place of a member. Such a shift would not
// stop the table from working, but Fatal would name the wrong function.
void CheckSlotName(const char* const* names, size_t count, size_t index, const char* expected) {
  if (index >= count || std::strcmp(names[index], expected) != 0) {
    std::fprintf(stderr, "jni_host: slot %u is not %s in jni_slots.h\n", unsigned(index), expected);
    std::abort();
  }
}

// Set a table slot and check that the generated slot names agree with the
// member's place in jni.h, so that the abort messages name the right slot.
#define HOST_ENV_SLOT(slot, fn)                                                \
  do {                                                                         \
    envTable.slot = (fn);                                                      \
    CheckSlotName(JNI_ENV_SLOT_NAMES, std::size(JNI_ENV_SLOT_NAMES),           \
                  offsetof(JNINativeInterface_, slot) / sizeof(void*), #slot); \
  } while (0)

}  // namespace

// Stubs go in first and real functions over them, so whatever is not listed below ends in Fatal
// with its name. In the VM table GetEnv alone is provided. To support another function, add it
// here with its slot name.
void JniHost::Impl::BuildTables() {
  FillEnvStubs(reinterpret_cast<void**>(&envTable),
               std::make_index_sequence<std::size(JNI_ENV_SLOT_NAMES)>());
  FillVmStubs(reinterpret_cast<void**>(&vmTable),
              std::make_index_sequence<std::size(JNI_VM_SLOT_NAMES)>());
  // Set by hand, as the macro writes to envTable and checks against its names.
  vmTable.GetEnv = &GetEnv;
  CheckSlotName(JNI_VM_SLOT_NAMES, std::size(JNI_VM_SLOT_NAMES),
                offsetof(JNIInvokeInterface_, GetEnv) / sizeof(void*), "GetEnv");

  HOST_ENV_SLOT(FindClass, &FindClass);
  HOST_ENV_SLOT(GetMethodID, &GetMethodID);
  HOST_ENV_SLOT(GetStaticMethodID, &GetStaticMethodID);
  HOST_ENV_SLOT(GetFieldID, &GetFieldID);
  HOST_ENV_SLOT(NewObject, &NewObject);
  HOST_ENV_SLOT(NewObjectV, &NewObjectV);
  HOST_ENV_SLOT(NewObjectA, &NewObjectA);
  HOST_ENV_SLOT(CallObjectMethod, &CallMethod<jobject>);
  HOST_ENV_SLOT(CallObjectMethodV, &CallMethodV<jobject>);
  HOST_ENV_SLOT(CallObjectMethodA, &CallMethodA<jobject>);
  HOST_ENV_SLOT(CallIntMethod, &CallMethod<jint>);
  HOST_ENV_SLOT(CallIntMethodV, &CallMethodV<jint>);
  HOST_ENV_SLOT(CallIntMethodA, &CallMethodA<jint>);
  HOST_ENV_SLOT(CallBooleanMethod, &CallMethod<jboolean>);
  HOST_ENV_SLOT(CallBooleanMethodV, &CallMethodV<jboolean>);
  HOST_ENV_SLOT(CallBooleanMethodA, &CallMethodA<jboolean>);
  HOST_ENV_SLOT(CallVoidMethod, &CallMethod<void>);
  HOST_ENV_SLOT(CallVoidMethodV, &CallMethodV<void>);
  HOST_ENV_SLOT(CallVoidMethodA, &CallMethodA<void>);
  HOST_ENV_SLOT(CallStaticObjectMethod, &CallStaticMethod<jobject>);
  HOST_ENV_SLOT(CallStaticObjectMethodV, &CallStaticMethodV<jobject>);
  HOST_ENV_SLOT(CallStaticObjectMethodA, &CallStaticMethodA<jobject>);
  HOST_ENV_SLOT(CallStaticIntMethod, &CallStaticMethod<jint>);
  HOST_ENV_SLOT(CallStaticIntMethodV, &CallStaticMethodV<jint>);
  HOST_ENV_SLOT(CallStaticIntMethodA, &CallStaticMethodA<jint>);
  HOST_ENV_SLOT(CallStaticVoidMethod, &CallStaticMethod<void>);
  HOST_ENV_SLOT(CallStaticVoidMethodV, &CallStaticMethodV<void>);
  HOST_ENV_SLOT(CallStaticVoidMethodA, &CallStaticMethodA<void>);
  HOST_ENV_SLOT(GetIntField, &GetIntField);
  HOST_ENV_SLOT(NewString, &NewStringFromUtf16);
  HOST_ENV_SLOT(NewStringUTF, &NewStringUTF);
  HOST_ENV_SLOT(GetStringLength, &GetStringLength);
  HOST_ENV_SLOT(GetStringChars, &GetStringChars);
  HOST_ENV_SLOT(ReleaseStringChars, &ReleaseStringChars);
  HOST_ENV_SLOT(GetStringUTFChars, &GetStringUTFChars);
  HOST_ENV_SLOT(ReleaseStringUTFChars, &ReleaseStringUTFChars);
  HOST_ENV_SLOT(GetArrayLength, &GetArrayLength);
  HOST_ENV_SLOT(GetObjectArrayElement, &GetObjectArrayElement);
  HOST_ENV_SLOT(NewGlobalRef, &NewGlobalRef);
  HOST_ENV_SLOT(DeleteGlobalRef, &DeleteGlobalRef);
  HOST_ENV_SLOT(DeleteLocalRef, &DeleteLocalRef);
  HOST_ENV_SLOT(NewLocalRef, &NewLocalRef);
  HOST_ENV_SLOT(PushLocalFrame, &PushLocalFrame);
  HOST_ENV_SLOT(PopLocalFrame, &PopLocalFrame);
  HOST_ENV_SLOT(EnsureLocalCapacity, &EnsureLocalCapacity);
  HOST_ENV_SLOT(ExceptionCheck, &ExceptionCheck);
  HOST_ENV_SLOT(ExceptionOccurred, &ExceptionOccurred);
  HOST_ENV_SLOT(ExceptionClear, &ExceptionClear);
  HOST_ENV_SLOT(ExceptionDescribe, &ExceptionDescribe);
  HOST_ENV_SLOT(IsSameObject, &IsSameObject);
  HOST_ENV_SLOT(GetObjectClass, &GetObjectClass);
  HOST_ENV_SLOT(IsInstanceOf, &IsInstanceOf);
}

namespace {

Ret IntRet(jint value) {
  Ret r;
  r.v.i = value;
  return r;
}

Ret BoolRet(bool value) {
  Ret r;
  r.v.z = value ? JNI_TRUE : JNI_FALSE;
  return r;
}

Ret ObjRet(JObj* obj) {
  Ret r;
  r.obj = obj;
  return r;
}

// Text of a logged object. There is no toString here, so anything but a string is shown by its
// class, as in "<java/lang/Object>", and null as "null".
std::string MessageText(const JObj* message) {
  if (!message) {
    return "null";
  }
  if (message->cls->name != "java/lang/String") {
    return "<" + message->cls->name + ">";
  }
  return Utf8(message->text);
}

}  // namespace

// The Java classes of the capture engine's host interface, with exactly the
// members and signatures that the Java side declares.
namespace {
// Used for class names only. The signatures below spell the package out, so the two have to be
// changed together: ReadArgs finds no class for a name that differs and then skips its type check.
const std::string CAPTURE_PACKAGE = "com/velmor/tarnel/capture/";
}  // namespace

void JniHost::Impl::DefineClasses() {
  // Superclasses first: each definition names its superclass.
  DefineJavaLang();
  DefineRectangle();
  DefineKeyStroke();
  DefineSettings();
  DefineState();
  DefineEvent();
  DefineManager();
  DefineSession();
  DefineResourceManager();
  DefineLog4j();
}

// java.lang: the root classes, String, Enum and the throwables the host raises.
void JniHost::Impl::DefineJavaLang() {
  objectClass = Define("java/lang/Object", nullptr);
  classClass = Define("java/lang/Class", objectClass);
  // Define takes the class of a class object from classClass, which was still null for these first
  // two. Left so, GetObjectClass on either of them would follow a null pointer.
  objectClass->classObject->cls = classClass;  // made before java/lang/Class existed
  classClass->classObject->cls = classClass;
  stringClass = Define("java/lang/String", objectClass);
  enumClass = Define("java/lang/Enum", objectClass);
  Method(enumClass, "ordinal", "()I", false,
         [](Impl&, JObj* self, const Args&) { return IntRet(self->ordinal); });
  JClassDef* throwable = Define("java/lang/Throwable", objectClass);
  JClassDef* error = Define("java/lang/Error", throwable);
  JClassDef* linkageError = Define("java/lang/LinkageError", error);
  Define("java/lang/NoClassDefFoundError", linkageError);
  JClassDef* incompatible = Define("java/lang/IncompatibleClassChangeError", linkageError);
  Define("java/lang/NoSuchMethodError", incompatible);
  Define("java/lang/NoSuchFieldError", incompatible);
  JClassDef* exception = Define("java/lang/Exception", throwable);
  JClassDef* runtime = Define("java/lang/RuntimeException", exception);
  Define("java/lang/NullPointerException", runtime);
  JClassDef* outOfBounds = Define("java/lang/IndexOutOfBoundsException", runtime);
  Define("java/lang/ArrayIndexOutOfBoundsException", outOfBounds);
}

// java.awt.Rectangle: read through its int fields.
void JniHost::Impl::DefineRectangle() {
  rectangleClass = Define("java/awt/Rectangle", objectClass);
  // The names must be the same as the keys that getBounds stores, since GetIntField looks the
  // value up by field name.
  for (const char* name : {"x", "y", "width", "height"}) {
    Field(rectangleClass, name, "I");
  }
}

void JniHost::Impl::DefineKeyStroke() {
  keyStrokeClass = Define(CAPTURE_PACKAGE + "VKeyStroke", objectClass);
  Method(keyStrokeClass, "getCode", "()I", false,
         [](Impl&, JObj* self, const Args&) { return IntRet(self->ints["code"]); });
  Method(keyStrokeClass, "getModifiers", "()I", false,
         [](Impl&, JObj* self, const Args&) { return IntRet(self->ints["modifiers"]); });
}

// VCaptureSettings and its Mode enum: every getter answers from the
// HostSettings that the object was made with.
void JniHost::Impl::DefineSettings() {
  settingsClass = Define(CAPTURE_PACKAGE + "VCaptureSettings", objectClass);
  JClassDef* mode = Define(CAPTURE_PACKAGE + "VCaptureSettings$Mode", enumClass);
  // The position in the list is the ordinal, so getMode can index it directly. An ordinal of 0 or
  // 1 gives a constant; 2 or -1 gives a null object, which lets a test present a missing mode.
  modes = {NewEnumConstant(mode, 0), NewEnumConstant(mode, 1)};
  Method(settingsClass, "getMode", "()Lcom/velmor/tarnel/capture/VCaptureSettings$Mode;", false,
         [](Impl& host, JObj* self, const Args&) {
           jint ordinal = self->settings.modeOrdinal;
           return ObjRet(ordinal >= 0 && size_t(ordinal) < host.modes.size() ? host.modes[ordinal]
                                                                             : nullptr);
         });
  Method(settingsClass, "getBounds", "()Ljava/awt/Rectangle;", false,
         [](Impl& host, JObj* self, const Args&) {
           // A new Rectangle for each call, so two calls give different objects with equal values.
           JObj* r = host.NewObj(host.rectangleClass);
           r->ints = {{"x", self->settings.x},
                      {"y", self->settings.y},
                      {"width", self->settings.width},
                      {"height", self->settings.height}};
           return ObjRet(r);
         });
  // Pairs a Java getter with a pointer to the HostSettings member it reads, so one lambda serves
  // the whole group. A new hot key needs only a line in the list below.
  struct HotKeyGetter {
    const char* name;
    HostKeyStroke HostSettings::*key;
  };
  for (HotKeyGetter g :
       {HotKeyGetter{"getScreenshotHotKey", &HostSettings::screenshotHotKey},
        HotKeyGetter{"getAnimationFrameHotKey", &HostSettings::animationFrameHotKey},
        HotKeyGetter{"getPauseHotKey", &HostSettings::pauseHotKey},
        HotKeyGetter{"getStopHotKey", &HostSettings::stopHotKey},
        HotKeyGetter{"getCancelHotKey", &HostSettings::cancelHotKey}}) {
    // Copied out so that the lambda captures the member pointer by value; g is gone when the
    // method is called.
    auto key = g.key;
    Method(settingsClass, g.name, "()Lcom/velmor/tarnel/capture/VKeyStroke;", false,
           [key](Impl& host, JObj* self, const Args&) {
             JObj* k = host.NewObj(host.keyStrokeClass);
             k->ints = {{"code", (self->settings.*key).code},
                        {"modifiers", (self->settings.*key).modifiers}};
             return ObjRet(k);
           });
  }
  struct IntGetter {
    const char* name;
    jint HostSettings::*value;
  };
  for (IntGetter g : {IntGetter{"getFrameRate", &HostSettings::frameRate},
                      IntGetter{"getScreenshotDelay", &HostSettings::screenshotDelay}}) {
    auto value = g.value;
    Method(settingsClass, g.name, "()I", false,
           [value](Impl&, JObj* self, const Args&) { return IntRet(self->settings.*value); });
  }
  struct BoolGetter {
    const char* name;
    bool HostSettings::*value;
  };
  for (BoolGetter g :
       {BoolGetter{"isCompressDuringCapture", &HostSettings::compressDuringCapture},
        BoolGetter{"isTrayIconVisible", &HostSettings::trayIconVisible},
        BoolGetter{"isTrayIconBlinks", &HostSettings::trayIconBlinks},
        BoolGetter{"isSoundPlayedOnScreenCapture", &HostSettings::soundPlayedOnScreenCapture},
        BoolGetter{"isSoundPlayedOnAnimationCapture", &HostSettings::soundPlayedOnAnimationCapture},
        BoolGetter{"isSoundPlayedOnKeyCapture", &HostSettings::soundPlayedOnKeyCapture},
        BoolGetter{"isAddWheelAnimation", &HostSettings::addWheelAnimation}}) {
    auto value = g.value;
    Method(settingsClass, g.name, "()Z", false,
           [value](Impl&, JObj* self, const Args&) { return BoolRet(self->settings.*value); });
  }
}

void JniHost::Impl::DefineState() {
  stateClass = Define(CAPTURE_PACKAGE + "VCaptureState", enumClass);
  // One shared object per constant, and their order gives the ordinals 0 to 2 that are recorded
  // with each event.
  states = {NewEnumConstant(stateClass, 0), NewEnumConstant(stateClass, 1),
            NewEnumConstant(stateClass, 2)};
  Method(stateClass, "values", "()[Lcom/velmor/tarnel/capture/VCaptureState;", true,
         [](Impl& host, JObj*, const Args&) {
           return ObjRet(host.NewArray(host.stateClass->name, host.states));
         });
}

void JniHost::Impl::DefineEvent() {
  eventClass = Define(CAPTURE_PACKAGE + "VCaptureEvent", objectClass);
  Method(eventClass, "<init>", "(Ljava/lang/Object;Lcom/velmor/tarnel/capture/VCaptureState;)V",
         false, [](Impl&, JObj* self, const Args& args) {
           // Keeps the objects, not the handles, so the event stays usable after the caller
           // deletes its references to the source and the state.
           self->source = args[0].obj;
           self->state = args[1].obj;
           return Ret();
         });
  for (const char* setter : {"setScreenCount", "setCaptureTime", "setElapsedTime"}) {
    std::string name = setter;
    Method(eventClass, setter, "(I)V", false, [name](Impl&, JObj* self, const Args& args) {
      // The value is stored under the setter's own name, and fireCaptureEvent reads it back by
      // that name.
      self->ints[name] = args[0].v.i;
      self->setters.push_back(name);
      return Ret();
    });
  }
}

// VCaptureManager: the singleton whose fireCaptureEvent records each event.
void JniHost::Impl::DefineManager() {
  JClassDef* managerClass = Define(CAPTURE_PACKAGE + "VCaptureManager", objectClass);
  manager = NewObj(managerClass);
  Method(managerClass, "getInstance", "()Lcom/velmor/tarnel/capture/VCaptureManager;", true,
         [](Impl& host, JObj*, const Args&) { return ObjRet(host.manager); });
  Method(managerClass, "fireCaptureEvent", "(Lcom/velmor/tarnel/capture/VCaptureEvent;)V", false,
         [](Impl& host, JObj*, const Args& args) {
           JObj* ev = args[0].obj;
           if (!ev) {
             host.Problem("VCaptureManager.fireCaptureEvent: null event");
             return Ret();
           }
           HostCaptureEvent record;
           // A missing state or an object of another class is recorded as -1.
           record.state = ev->state && ev->state->cls == host.stateClass ? ev->state->ordinal : -1;
           record.screenCount = ev->ints["setScreenCount"];
           record.captureTime = ev->ints["setCaptureTime"];
           record.elapsedTime = ev->ints["setElapsedTime"];
           record.sourceIsManager = ev->source == host.manager;
           // True only if the three setters were each called once and in this order; a second
           // setElapsedTime makes it false.
           record.settersCalled =
               ev->setters ==
               std::vector<std::string>{"setScreenCount", "setCaptureTime", "setElapsedTime"};
           // Stored before the callback runs, so a callback that asks for EventCount already sees
           // this event.
           host.events.push_back(record);
           if (host.owner->onEvent) {
             // Runs on the library's thread with the host lock held. It may call the host from
             // that thread, but waiting for another thread that needs the host would deadlock.
             host.owner->onEvent(record);
           }
           return Ret();
         });
}

void JniHost::Impl::DefineSession() {
  sessionClass = Define(CAPTURE_PACKAGE + "VCaptureSession", objectClass);
  JClassDef* status = Define(CAPTURE_PACKAGE + "VCaptureSession$Status", enumClass);
  // StatusOrdinal compares against these objects, so the values method has to hand out the same
  // ones each time.
  statuses = {NewEnumConstant(status, 0), NewEnumConstant(status, 1), NewEnumConstant(status, 2)};
  Method(sessionClass, "sessionStarting", "()V", true, [](Impl& host, JObj*, const Args&) {
    // Also called with the host lock held, on the thread that made the JNI call.
    if (host.owner->onSessionStarting) host.owner->onSessionStarting();
    return Ret();
  });
  Method(status, "values", "()[Lcom/velmor/tarnel/capture/VCaptureSession$Status;", true,
         [status](Impl& host, JObj*, const Args&) {
           return ObjRet(host.NewArray(status->name, host.statuses));
         });
}

// VResourceManager: answers the texts given to SetResource and counts lookups.
void JniHost::Impl::DefineResourceManager() {
  JClassDef* resources = Define("com/velmor/tarnel/resource/VResourceManager", objectClass);
  resourceManager = NewObj(resources);
  Method(resources, "getInstance", "()Lcom/velmor/tarnel/resource/VResourceManager;", true,
         [](Impl& host, JObj*, const Args&) { return ObjRet(host.resourceManager); });
  Method(resources, "getString", "(Ljava/lang/String;)Ljava/lang/String;", false,
         [](Impl& host, JObj*, const Args& args) {
           std::string key = args[0].obj ? Utf8(args[0].obj->text) : "";
           // Counted before the search, so a key without a text counts too. A null key is counted
           // and looked up as the empty string.
           ++host.lookups[key];
           auto it = host.resources.find(key);
           // An unknown key gives a null string, and raises neither an exception nor a problem.
           return ObjRet(it == host.resources.end() ? nullptr : host.NewStringObj(it->second));
         });
}

// log4j: LogManager.getLogger and one logger per name, recording each line.
void JniHost::Impl::DefineLog4j() {
  JClassDef* logManager = Define("org/apache/log4j/LogManager", objectClass);
  loggerClass = Define("org/apache/log4j/Logger", objectClass);
  Method(logManager, "getLogger", "(Ljava/lang/String;)Lorg/apache/log4j/Logger;", true,
         [](Impl& host, JObj*, const Args& args) {
           std::string name = args[0].obj ? Utf8(args[0].obj->text) : "";
           // A reference into the map, so the assignment below also stores the new logger. Asking
           // again for the same name gives the same object.
           JObj*& logger = host.loggers[name];
           if (!logger) {
             logger = host.NewObj(host.loggerClass);
             logger->loggerName = name;
           }
           return ObjRet(logger);
         });
  for (const char* level : {"debug", "info", "warn", "error"}) {
    std::string upper;
    for (const char* c = level; *c; ++c) {
      // Works for the lower-case ASCII letters in the list only: 'd' is 100, and 100 - 97 + 65 =
      // 68 is 'D'.
      upper += char(*c - 'a' + 'A');
    }
    Method(
        loggerClass, level, "(Ljava/lang/Object;)V", false,
        [upper](Impl& host, JObj* self, const Args& args) {
          host.logLines.push_back(HostLogLine{upper, self->loggerName, MessageText(args[0].obj)});
          return Ret();
        });
  }
}

JniHost::Impl::Impl(JniHost* host) : owner(host) {
  // The library finds the table through this pointer. Both point inside Impl, so Impl must stay
  // where it was built.
  vm.functions = &vmTable;
  vm.host = this;
  BuildTables();
  DefineClasses();
}

// ---- the public face ----

JniHost::JniHost() : impl(new Impl(this)) { fatalHost = impl; }

// Gives up the global only if it still names this host, as a later one may have taken it. JavaVM
// and JNIEnv pointers handed out become invalid here, so the library must have stopped calling.
JniHost::~JniHost() {
  if (fatalHost == impl) {
    fatalHost = nullptr;
  }
  delete impl;
}

JavaVM* JniHost::Vm() { return &impl->vm; }

// Attaching twice gives the same JNIEnv. Each thread that will call into the host has to run this
// itself, since the entry is filed under the current thread's ID.
JNIEnv* JniHost::AttachCurrentThread() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  auto& slot = impl->threads[GetCurrentThreadId()];
  if (!slot) {
    slot = std::make_unique<ThreadEnv>();
    slot->functions = &impl->envTable;
    slot->host = impl;
    slot->thread = GetCurrentThreadId();
    Frame base;
    // Marked native so that PopLocalFrame refuses to remove the base frame, which holds references
    // made outside a native call.
    base.native = true;
    slot->frames.push_back(base);
  }
  return slot.get();
}

void JniHost::DetachCurrentThread() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  auto it = impl->threads.find(GetCurrentThreadId());
  if (it == impl->threads.end()) {
    return;
  }
  // Ends every local reference of the thread, the base frame's included, so later use is reported
  // as stale.
  while (!it->second->frames.empty()) {
    impl->PopFrame(it->second.get());
  }
  // Attaching the same thread again builds a new JNIEnv and leaves this one alone.
  impl->detached.push_back(std::move(it->second));
  impl->threads.erase(it);
}

// Opens the frame for one native call. References the harness makes after this point, such as
// settings or strings passed as arguments, land in this frame, count in its statistics and die in
// EndNativeCall.
void JniHost::BeginNativeCall(JNIEnv* env) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  Frame frame;
  frame.native = true;
  static_cast<ThreadEnv*>(env)->frames.push_back(frame);
}

// Closes the frame and checks what the call left behind. A result the native returned must be read
// before this, for example with StatusOrdinal, because its reference dies here.
NativeFrameStats JniHost::EndNativeCall(JNIEnv* env) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  ThreadEnv* t = static_cast<ThreadEnv*>(env);
  // Frames the library pushed and forgot lie above the native one. With base, native and one
  // pushed frame, one pass records a problem and pops it, leaving the native frame on top. The
  // size test protects the base frame.
  while (t->frames.size() > 1 && !t->frames.back().native) {
    impl->Problem("native returned with a frame of PushLocalFrame still pushed");
    impl->PopFrame(t);
  }
  NativeFrameStats stats;
  if (t->frames.size() <= 1) {
    return stats;  // no native frame was begun
  }
  const Frame& frame = t->frames.back();
  // Copied out before PopFrame, which destroys the frame this reference points to.
  stats.liveAtReturn = frame.refs.size();
  stats.peak = frame.peak;
  stats.capacity = frame.capacity;
  impl->PopFrame(t);
  for (const auto& buffer : t->buffers) {
    impl->Problem("native returned without releasing " + buffer.second);
  }
  t->buffers.clear();
  if (t->pending) {
    impl->Problem("native returned with a Java exception pending: " + t->pending->cls->name + ": " +
                  Utf8(t->pending->text));
    // Cleared so that the next native call does not start with an exception left by this one.
    t->pending = nullptr;
  }
  return stats;
}

// Copies the settings into the object, so later changes to the caller's HostSettings are not seen
// by the library.
jobject JniHost::NewSettings(JNIEnv* env, const HostSettings& settings) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  JObj* s = impl->NewObj(impl->settingsClass);
  s->settings = settings;
  return impl->NewLocal(static_cast<ThreadEnv*>(env), s);
}

jstring JniHost::NewString(JNIEnv* env, const std::u16string& text) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return reinterpret_cast<jstring>(
      impl->NewLocal(static_cast<ThreadEnv*>(env), impl->NewStringObj(text)));
}

jclass JniHost::SessionClass(JNIEnv* env) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return reinterpret_cast<jclass>(
      impl->NewLocal(static_cast<ThreadEnv*>(env), impl->sessionClass->classObject));
}

// Finds the constant by identity, not by its ordinal, so only an object from the host's own list
// matches. A null status or any other object gives -1.
int JniHost::StatusOrdinal(JNIEnv* env, jobject status) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  JObj* obj = impl->Resolve(static_cast<ThreadEnv*>(env), status, "createSession result");
  for (size_t i = 0; i < impl->statuses.size(); ++i) {
    if (obj && obj == impl->statuses[i]) {
      return int(i);
    }
  }
  return -1;
}

// A second call for the same key replaces the text; strings already handed out keep the old one.
void JniHost::SetResource(const std::string& key, const std::u16string& text) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  impl->resources[key] = text;
}

int JniHost::ResourceLookups(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return impl->lookups[key];
}

// Returns a copy taken under the lock, as the other record getters do, so the harness can read it
// while the library goes on logging.
std::vector<HostLogLine> JniHost::LogLines() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return impl->logLines;
}

std::vector<HostCaptureEvent> JniHost::Events() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return impl->events;
}

size_t JniHost::EventCount() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return impl->events.size();
}

// The extra last line means the list can be one longer than the 200 that are kept.
std::vector<std::string> JniHost::Problems() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  std::vector<std::string> all = impl->problems;
  if (impl->problemsDropped) {
    all.push_back(std::to_string(impl->problemsDropped) + " more problems not recorded");
  }
  return all;
}

// Counts calls through this thread's JNIEnv since it was attached. It is not reset by
// ClearRecords, so measure one call as the difference of two readings.
unsigned long JniHost::CallCount(JNIEnv* env) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return static_cast<ThreadEnv*>(env)->calls;
}

std::vector<jint> JniHost::GetEnvVersions() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return impl->envVersions;
}

// Empties the logs, events, problems and versions between test steps. Resource texts, lookup
// counts, loggers, references and attached threads are left as they are.
void JniHost::ClearRecords() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  impl->logLines.clear();
  impl->events.clear();
  impl->problems.clear();
  impl->problemsDropped = 0;
  impl->envVersions.clear();
}
