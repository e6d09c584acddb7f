// The model: classes and their members, objects, method lookups, the records
// of misuse.
#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Splits a JNI method descriptor into parameter types and return type: "(Ljava/lang/Object;I)V"
// gives "Ljava/lang/Object;" and "I", with "V" as the return. When it fails, params may already
// hold the types read so far.
bool ParseSignature(const std::string& sig, std::vector<std::string>& params, std::string& ret) {
  if (sig.empty() || sig[0] != '(') {
    return false;
  }
  // Reads one type starting at i and moves i just past it, so calls can follow one another.
  // Leading brackets are kept in the type, and "[[I" comes back whole.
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
    // V is accepted by readType for the sake of the return type, so it has to be refused here as a
    // parameter.
    if (!readType(i, type) || type == "V") {
      return false;
    }
    params.push_back(type);
  }
  if (i >= sig.size()) {
    return false;
  }
  ++i;
  // The return type must end the string; "()II" fails because a character is left over.
  return readType(i, ret) && i == sig.size();
}

}  // namespace

void JniHost::Impl::Problem(const std::string& text) {
  // The list stops at 200 entries so that a fault repeated in a loop cannot flood it; later ones
  // are only counted.
  if (problems.size() < 200) {
    problems.push_back(text);
  } else {
    ++problemsDropped;
  }
}

// Names must be unique: defining one again would destroy the earlier definition while objects and
// member IDs still point to it.
JClassDef* JniHost::Impl::Define(const std::string& name, JClassDef* super) {
  auto def = std::make_unique<JClassDef>();
  def->name = name;
  def->super = super;
  JClassDef* raw = def.get();
  classes[name] = std::move(def);
  raw->classObject = NewObj(classClass);
  raw->classObject->classOf = raw;
  return raw;
}

void JniHost::Impl::Method(JClassDef* cls, const char* name, const char* sig, bool isStatic,
                           MethodImpl impl) {
  auto m = std::make_unique<MethodDef>();
  m->owner = cls;
  m->name = name;
  m->sig = sig;
  m->isStatic = isStatic;
  m->impl = std::move(impl);
  // A malformed descriptor ends the process while the classes are being set up, before any lookup
  // can return the method.
  if (!ParseSignature(m->sig, m->params, m->ret)) {
    std::fprintf(stderr, "jni_host: bad signature %s for %s.%s\n", sig, cls->name.c_str(), name);
    std::abort();
  }
  // The address of the definition later serves as the jmethodID. Holding it by unique_ptr keeps
  // that address fixed when the methods vector grows.
  methodIds.insert(m.get());
  cls->methods.push_back(std::move(m));
}

void JniHost::Impl::Field(JClassDef* cls, const char* name, const char* sig) {
  auto f = std::make_unique<FieldDef>();
  f->owner = cls;
  f->name = name;
  f->sig = sig;
  fieldIds.insert(f.get());
  cls->fields.push_back(std::move(f));
}

// The host owns every object in this list, and other parts hold plain pointers. Those stay valid
// as the list grows because only the unique_ptrs move.
JObj* JniHost::Impl::NewObj(JClassDef* cls) {
  objects.push_back(std::make_unique<JObj>());
  objects.back()->cls = cls;
  return objects.back().get();
}

JObj* JniHost::Impl::NewStringObj(const std::u16string& text) {
  JObj* s = NewObj(stringClass);
  s->text = text;
  return s;
}

JObj* JniHost::Impl::NewArray(const std::string& elementClass, const std::vector<JObj*>& elements) {
  // An element class "java/lang/String" gives "[Ljava/lang/String;". The array class is defined on
  // first use and found by name afterwards.
  std::string name = "[L" + elementClass + ";";
  JClassDef* cls = FindClassDef(name);
  if (!cls) {
    cls = Define(name, FindClassDef("java/lang/Object"));
  }
  JObj* array = NewObj(cls);
  array->elements = elements;
  return array;
}

JObj* JniHost::Impl::NewEnumConstant(JClassDef* cls, jint ordinal) {
  JObj* c = NewObj(cls);
  c->ordinal = ordinal;
  return c;
}

JClassDef* JniHost::Impl::FindClassDef(const std::string& name) {
  auto it = classes.find(name);
  return it == classes.end() ? nullptr : it->second.get();
}

// A class counts as its own subclass, and a null cls gives false.
bool JniHost::Impl::IsSubclass(const JClassDef* cls, const JClassDef* of) {
  for (; cls; cls = cls->super) {
    if (cls == of) {
      return true;
    }
  }
  return false;
}

std::string JniHost::Impl::Describe(const MethodDef* m) {
  return m->owner->name + "." + m->name + m->sig;
}

// Any exception already pending is replaced. The class must be defined, and each byte of the
// message becomes one UTF-16 unit, which is exact for ASCII.
void JniHost::Impl::Throw(ThreadEnv* env, const char* cls, const std::string& message) {
  JObj* e = NewObj(FindClassDef(cls));
  e->text = std::u16string(message.begin(), message.end());
  env->pending = e;
}

const MethodDef* JniHost::Impl::LookUpMethod(JClassDef* cls, const std::string& name,
                                             const std::string& sig, bool isStatic) {
  for (const JClassDef* c = cls; c; c = c->super) {
    for (const auto& m : c->methods) {
      if (m->beyondContract && javaSide.contractOnly) continue;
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

// Helps explain a failed lookup: the result reads like " (declared: ()I, static ()V)", or is empty
// if no class in the chain has the name.
std::string JniHost::Impl::OtherSignatures(JClassDef* cls, const std::string& name) {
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
