// Classes, members and arrays as the library asks for them: FindClass, the
// method and field IDs, int fields, class tests, object array elements.
#include "model.h"

#include <string>

namespace {

jclass JNICALL FindClass(JNIEnv* e, const char* name) {
  Entry in(e, "FindClass");
  JClassDef* cls = name ? in.host.FindClassDef(name) : nullptr;
  if (!cls) {
    std::string n = name ? name : "(null)";
    in.host.Problem("FindClass(\"" + n + "\"): no such class");
    in.host.Throw(in.env, "java/lang/NoClassDefFoundError", n);
    return nullptr;
  }
  if (cls->beyondContract && in.host.javaSide.contractOnly) {
    in.host.absentMembers.push_back(cls->name);
    in.host.Throw(in.env, "java/lang/NoClassDefFoundError", cls->name);
    return nullptr;
  }
  return reinterpret_cast<jclass>(in.Local(cls->classObject));
}

jmethodID LookUpMethodId(JNIEnv* e, const char* slot, jclass clazz, const char* name,
                         const char* sig, bool isStatic) {
  Entry in(e, slot);
  JClassDef* cls = in.host.ResolveClass(in.env, clazz, in.slot);
  if (!cls || !name || !sig) {
    in.host.Throw(in.env, "java/lang/NoSuchMethodError", name ? name : "(null)");
    return nullptr;
  }
  const MethodDef* m = in.host.LookUpMethod(cls, name, sig, isStatic);
  if (!m && in.host.javaSide.contractOnly) {
    in.host.absentMembers.push_back(cls->name + "." + name + sig);
    in.host.Throw(in.env, "java/lang/NoSuchMethodError", name);
    return nullptr;
  }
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
  // A null class, name or signature skips the loop entirely and ends in the same report as a field
  // that was not found.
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
  // The address is looked up in fieldIds before anything is read through it, so an arbitrary value
  // can be rejected without being dereferenced.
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
  // A wrong field type or an object of an unrelated class is recorded but raises no Java
  // exception; the caller just receives 0.
  if (f->sig != "I" || !JniHost::Impl::IsSubclass(self->cls, f->owner)) {
    in.host.Problem("GetIntField: field " + f->owner->name + "." + f->name + " (" + f->sig +
                    ") read from a " + self->cls->name);
    return 0;
  }
  // A field that was never set is inserted with 0, which matches the Java default for an int.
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
  // The class is resolved before the null test on the object, so a bad class reference is recorded
  // even when the answer does not depend on it.
  JClassDef* cls = in.host.ResolveClass(in.env, clazz, in.slot);
  if (!self) {
    return JNI_TRUE;  // null is an instance of every class, as JNI defines it
  }
  return cls && JniHost::Impl::IsSubclass(self->cls, cls) ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL IsSameObject(JNIEnv* e, jobject a, jobject b) {
  // The last argument permits this call while an exception is pending, which JNI otherwise
  // restricts.
  Entry in(e, "IsSameObject", true);
  // Handles are compared by the object behind them, so a local and a global reference to one
  // object are the same, and two nulls are equal.
  return in.Resolve(a) == in.Resolve(b) ? JNI_TRUE : JNI_FALSE;
}

// Array classes are recognised by the leading bracket of their name. Null raises
// NullPointerException, whereas an object that is not an array is only recorded. Both return null,
// and callers must stop there.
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
  // A failed check also gives 0, so the result alone does not distinguish it from an empty array.
  return a ? jsize(a->elements.size()) : 0;
}

jobject JNICALL GetObjectArrayElement(JNIEnv* e, jobjectArray array, jsize index) {
  Entry in(e, "GetObjectArrayElement");
  JObj* a = ArrayArg(in, array);
  if (!a) {
    return nullptr;
  }
  // The negative test comes first because the cast would turn such an index into a huge number.
  // With length 3, indexes 0 to 2 pass and 3 raises the exception.
  if (index < 0 || size_t(index) >= a->elements.size()) {
    in.host.Problem("GetObjectArrayElement: index " + std::to_string(index) + " out of bounds of " +
                    a->cls->name + " of length " + std::to_string(a->elements.size()));
    in.host.Throw(in.env, "java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
    return nullptr;
  }
  // Each read of a non-null element adds a new local reference to the current frame, so a long
  // loop should delete them as it goes. A null element gives a null handle.
  return in.Local(a->elements[index]);
}

}  // namespace

namespace jnihost {

// The slot name serves as both the table member and the text checked against the generated names,
// so each line must name the JNI function it installs.
void FillObjectSlots(JNINativeInterface_& envTable) {
  HOST_ENV_SLOT(FindClass, &FindClass);
  HOST_ENV_SLOT(GetMethodID, &GetMethodID);
  HOST_ENV_SLOT(GetStaticMethodID, &GetStaticMethodID);
  HOST_ENV_SLOT(GetFieldID, &GetFieldID);
  HOST_ENV_SLOT(GetIntField, &GetIntField);
  HOST_ENV_SLOT(GetArrayLength, &GetArrayLength);
  HOST_ENV_SLOT(GetObjectArrayElement, &GetObjectArrayElement);
  HOST_ENV_SLOT(IsSameObject, &IsSameObject);
  HOST_ENV_SLOT(GetObjectClass, &GetObjectClass);
  HOST_ENV_SLOT(IsInstanceOf, &IsInstanceOf);
}

}  // namespace jnihost
