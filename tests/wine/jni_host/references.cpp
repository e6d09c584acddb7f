// Local and global references and the frames that hold local ones; a stale
// or foreign reference is recorded, never followed blindly.
#include "model.h"

#include <algorithm>
#include <string>

// refStore owns the handles, while refs allows a handle to be checked by address. A null object
// gets a null handle and leaves no trace in either.
jobject JniHost::Impl::NewRef(ThreadEnv* env, JObj* obj, RefKind kind) {
  if (!obj) {
    return nullptr;
  }
  refStore.push_back(std::make_unique<Ref>(Ref{obj, kind, true, env->thread}));
  Ref* r = refStore.back().get();
  refs.insert(r);
  // Only local references join a frame, always the innermost one. peak keeps the largest number
  // held at once, even after some are deleted.
  if (kind == RefKind::Local) {
    Frame& frame = env->frames.back();
    frame.refs.push_back(r);
    frame.peak = std::max(frame.peak, frame.refs.size());
  }
  return reinterpret_cast<jobject>(r);
}

jobject JniHost::Impl::NewLocal(ThreadEnv* env, JObj* obj) {
  return NewRef(env, obj, RefKind::Local);
}

// The handle is compared as an address and not read, so any value can be passed in.
Ref* JniHost::Impl::FindRef(jobject handle) {
  Ref* r = reinterpret_cast<Ref*>(handle);
  return refs.count(r) ? r : nullptr;
}

JObj* JniHost::Impl::Resolve(ThreadEnv* env, jobject handle, const std::string& slot) {
  if (!handle) {
    return nullptr;
  }
  Ref* r = FindRef(handle);
  if (!r) {
    Problem(slot + ": not a reference of this JVM");
    return nullptr;
  }
  // Stale handles are tested first, so a dead local from another thread is reported once, as dead.
  // Global references may be used on any thread.
  if (!r->live) {
    Problem(slot + (r->kind == RefKind::Local
                        ? ": local reference used after its frame ended or after DeleteLocalRef"
                        : ": global reference used after DeleteGlobalRef"));
  } else if (r->kind == RefKind::Local && r->thread != env->thread) {
    Problem(slot + ": local reference of another thread");
  }
  return r->obj;
}

// A handle that is unknown to the host leaves two records, one from Resolve and one here for the
// resulting null.
JClassDef* JniHost::Impl::ResolveClass(ThreadEnv* env, jobject handle, const std::string& slot) {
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

// The handles are marked dead but stay in refStore, which is how Resolve can later name the
// mistake. The frame must exist, since back() is taken without a check.
void JniHost::Impl::PopFrame(ThreadEnv* env) {
  for (Ref* r : env->frames.back().refs) {
    r->live = false;
  }
  env->frames.pop_back();
}

namespace {

// The global reference gets its own handle on the same object, so it stays live when the local
// one's frame is popped.
jobject JNICALL NewGlobalRef(JNIEnv* e, jobject obj) {
  Entry in(e, "NewGlobalRef");
  return in.host.NewRef(in.env, in.Resolve(obj), RefKind::Global);
}

void JNICALL DeleteGlobalRef(JNIEnv* e, jobject obj) {
  Entry in(e, "DeleteGlobalRef", true);
  if (!obj) {
    return;
  }
  Ref* r = in.host.FindRef(obj);
  // The null test must come first because the other conditions read through r. The message below
  // follows the same order, so it names the first condition that failed.
  if (!r || r->kind != RefKind::Global || !r->live) {
    in.host.Problem(std::string("DeleteGlobalRef: ") + (!r ? "not a reference of this JVM"
                                                        : r->kind != RefKind::Global
                                                            ? "a local reference"
                                                            : "already deleted"));
    return;
  }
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
  // The reference may belong to an outer frame, so the search runs from the innermost outwards.
  // Removing it keeps refs.size() equal to the references still live, on which peak and
  // EnsureLocalCapacity depend.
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
  // native keeps its default of false, which marks this frame as one that PopLocalFrame may
  // remove.
  Frame frame;
  frame.capacity = size_t(capacity);
  in.env->frames.push_back(frame);
  return JNI_OK;
}

jobject JNICALL PopLocalFrame(JNIEnv* e, jobject result) {
  Entry in(e, "PopLocalFrame", true);
  // A native frame belongs to a call or to the thread itself. Popping it would kill references its
  // owner still uses, so the request is recorded and the frames stay as they are.
  if (in.env->frames.back().native) {
    in.host.Problem("PopLocalFrame: no frame of PushLocalFrame to pop");
    return nullptr;
  }
  // The object must be resolved before the pop, because the pop marks its handle dead if it lives
  // in that frame. The returned handle is a new one in the outer frame, or null if there was
  // nothing to keep.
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
  // The request counts on top of the references already held and never lowers the limit: with 10
  // held, asking for 20 gives 30; with 2 held, asking for 5 leaves the default 16.
  frame.capacity = std::max(frame.capacity, frame.refs.size() + size_t(capacity));
  return JNI_OK;
}

}  // namespace

namespace jnihost {

void FillReferenceSlots(JNINativeInterface_& envTable) {
  HOST_ENV_SLOT(NewGlobalRef, &NewGlobalRef);
  HOST_ENV_SLOT(DeleteGlobalRef, &DeleteGlobalRef);
  HOST_ENV_SLOT(DeleteLocalRef, &DeleteLocalRef);
  HOST_ENV_SLOT(NewLocalRef, &NewLocalRef);
  HOST_ENV_SLOT(PushLocalFrame, &PushLocalFrame);
  HOST_ENV_SLOT(PopLocalFrame, &PopLocalFrame);
  HOST_ENV_SLOT(EnsureLocalCapacity, &EnsureLocalCapacity);
}

}  // namespace jnihost
