// Method calls and constructors: the Call<Kind>Method, CallStatic<Kind>Method
// and NewObject families, each in its variadic, va_list and jvalue form.
#include "model.h"

#include <string>
#include <type_traits>

// Carries Java method calls and constructions from the JNI function table to C++ models of the
// methods. The wrappers for each call family pass their arguments on to Call, which opens an Entry
// and hands over to Invoke. Invoke checks the method ID and the target, lets ReadArgs decode the
// arguments by the method's parameter types, and runs the model; Result then turns the Ret into
// the JNI type. Misuse is recorded under the slot's name: some kinds end the call with an empty
// result, others let it go on.
Args JniHost::Impl::ReadArgs(ThreadEnv* env, const MethodDef* m, va_list* ap, const jvalue* array,
                             const std::string& slot) {
  Args args;
  for (size_t i = 0; i < m->params.size(); ++i) {
    const std::string& type = m->params[i];
    Arg arg;
    // Clears all eight bytes of the union first, so a narrower write below, such as one jboolean,
    // leaves no stale bytes beside it.
    arg.v.j = 0;
    // Exactly one source is used: ap for the variadic and va_list forms, array for the jvalue
    // form. Reading through the pointer moves the caller's va_list forward, so each pass takes the
    // next argument.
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
      // Reached only when the method has parameters, since the loop doesn't run for an empty list.
      // The empty result is then shorter than the parameter list, which is how Invoke knows to
      // give up.
      Problem(slot + ": null argument array for " + Describe(m));
      return {};
    }
    if (type[0] == 'L' || type[0] == '[') {
      arg.obj = Resolve(env, arg.v.l, slot);
      JClassDef* expected =
          type[0] == 'L' ? FindClassDef(type.substr(1, type.size() - 2)) : nullptr;
      // A null argument fits any reference type, and a class the host doesn't define can't be
      // compared, so both pass without a problem. A mismatch is recorded, but the argument is
      // still handed over.
      if (arg.obj && expected && !IsSubclass(arg.obj->cls, expected)) {
        Problem(slot + ": argument " + std::to_string(i + 1) + " of " + Describe(m) + " is a " +
                arg.obj->cls->name);
      }
    }
    args.push_back(arg);
  }
  return args;
}

// Runs one call for all three forms. The target is an object for Virtual and a class for Static
// and Constructor; want is the return code of the slot used, and just one of ap and array is set.
Ret JniHost::Impl::Invoke(ThreadEnv* env, const std::string& slot, CallForm form, char want,
                          jobject target, jmethodID id, va_list* ap, const jvalue* array) {
  const MethodDef* m = reinterpret_cast<const MethodDef*>(id);
  if (!m) {
    Problem(slot + ": null method ID");
    return {};
  }
  // The ID is a caller's pointer cast to MethodDef, so it must be found in methodIds before
  // anything is read through it.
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
      // As in a JVM, a null target leaves a NullPointerException pending for the native code to
      // find. The arguments are never read.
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
      // A constructor isn't inherited, so the class must be the owner itself; the static case
      // above also accepts a subclass.
      if (m->name != "<init>" || cls != m->owner) {
        Problem(slot + ": " + Describe(m) + " is not a constructor of " + cls->name);
        return {};
      }
      // The object exists before the arguments are read and the constructor model runs, because
      // the model receives it as self.
      self = NewObj(cls);
    }
  }
  // Arrays are references and come back through the Object slots, so a return type of "[I" counts
  // as L. A constructor is exempt from the check, as its own type is void while NewObject returns
  // an object.
  char returns = m->ret[0] == '[' ? 'L' : m->ret[0];
  if (form != CallForm::Constructor && returns != want) {
    Problem(slot + ": " + Describe(m) + " returns " + m->ret);
  }
  Args args = ReadArgs(env, m, ap, array, slot);
  if (args.size() != m->params.size()) {
    return {};
  }
  // A method without a model does nothing and answers a default Ret.
  Ret result = m->impl ? m->impl(*this, self, args) : Ret();
  if (form == CallForm::Constructor) {
    // Replaces whatever the model returned, so the NewObject forms hand back the new object.
    result.obj = self;
  }
  return result;
}

namespace {

// Ties a JNI return type to its signature letter and to the word in its slot names. The primary
// template has no body, so using a type without a specialization doesn't compile.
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

template <typename T>
T Result(Entry& in, const Ret& r) {
  if constexpr (std::is_same_v<T, jobject>) {
    // A reference must be made local to the calling thread's current native call, so the raw
    // object never leaves the host.
    return in.Local(r.obj);
  } else if constexpr (std::is_same_v<T, jint>) {
    return r.v.i;
  } else if constexpr (std::is_same_v<T, jboolean>) {
    return r.v.z;
  }
}

template <typename T>
T Call(JNIEnv* e, CallForm form, const char* suffix, jobject target, jmethodID m, va_list* ap,
       const jvalue* a) {
  // Rebuilds the name of the JNI function for problem messages: a static jint call with suffix "A"
  // gives "CallStaticIntMethodA".
  std::string slot = form == CallForm::Constructor ? std::string("NewObject") + suffix
                     : form == CallForm::Static
                         ? std::string("CallStatic") + Kind<T>::name + "Method" + suffix
                         : std::string("Call") + Kind<T>::name + "Method" + suffix;
  // Stays alive until the function returns, because Result still needs it to create the local
  // reference after Invoke is done.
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
  // A void result can't be kept in a variable, so the branches differ only in that; both finish
  // with the argument list before returning.
  if constexpr (std::is_void_v<T>) {
    Call<T>(e, CallForm::Virtual, "", obj, m, &ap, nullptr);
    va_end(ap);
  } else {
    T r = Call<T>(e, CallForm::Virtual, "", obj, m, &ap, nullptr);
    va_end(ap);
    return r;
  }
}

// The va_list belongs to the caller, who also ends it, so there is no va_end here.
template <typename T>
T JNICALL CallMethodV(JNIEnv* e, jobject obj, jmethodID m, va_list ap) {
  return Call<T>(e, CallForm::Virtual, "V", obj, m, &ap, nullptr);
}

// The null ap is what sends ReadArgs to the jvalue array.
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

}  // namespace

namespace jnihost {

// Each template instance fills one slot of the table. CallStaticBooleanMethod and its two variants
// aren't set here, so a library that starts using them needs them added.
void FillCallSlots(JNINativeInterface_& envTable) {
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
}

}  // namespace jnihost
