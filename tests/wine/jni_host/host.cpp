// The host's public face: threads attached and detached, native calls begun
// and ended, and what the harness reads back.
#include "model.h"

#include <string>

// Sets up the host, keeps one environment per attached thread, brackets native calls with
// reference frames, and gives the harness copies of what was recorded. A thread attaches first,
// then wraps each native call in BeginNativeCall and EndNativeCall. The shared state lives in Impl
// behind one recursive mutex, so a callback that runs while its thread already holds the lock can
// still call these methods.
JniHost::Impl::Impl(JniHost* host) : owner(host) {
  vm.functions = &vmTable;
  vm.host = this;
  BuildTables();
  DefineClasses();
}

JniHost::JniHost() : impl(new Impl(this)) { fatalHost = impl; }

// Clears the global only if it still points here, since a host created later will have replaced
// it.
JniHost::~JniHost() {
  if (fatalHost == impl) {
    fatalHost = nullptr;
  }
  delete impl;
}

JavaVM* JniHost::Vm() { return &impl->vm; }

JNIEnv* JniHost::AttachCurrentThread() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  auto& slot = impl->threads[GetCurrentThreadId()];
  // Attaching twice returns the same environment; only the first call builds one.
  if (!slot) {
    slot = std::make_unique<ThreadEnv>();
    slot->functions = &impl->envTable;
    slot->host = impl;
    slot->thread = GetCurrentThreadId();
    // The base frame holds references made outside any native call, such as arguments prepared
    // before BeginNativeCall.
    Frame base;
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
  while (!it->second->frames.empty()) {
    impl->PopFrame(it->second.get());
  }
  // The environment is kept rather than freed, so a JNIEnv pointer that native code held on to
  // still points at a ThreadEnv. Attaching again creates a new one.
  impl->detached.push_back(std::move(it->second));
  impl->threads.erase(it);
}

void JniHost::BeginNativeCall(JNIEnv* env) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  Frame frame;
  frame.native = true;
  static_cast<ThreadEnv*>(env)->frames.push_back(frame);
}

NativeFrameStats JniHost::EndNativeCall(JNIEnv* env) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  ThreadEnv* t = static_cast<ThreadEnv*>(env);
  // Drops frames left above the native one, recording a problem for each. The size test protects
  // the base frame, which must last until the thread detaches.
  while (t->frames.size() > 1 && !t->frames.back().native) {
    impl->Problem("native returned with a frame of PushLocalFrame still pushed");
    impl->PopFrame(t);
  }
  NativeFrameStats stats;
  if (t->frames.size() <= 1) {
    return stats;  // no native frame was begun
  }
  const Frame& frame = t->frames.back();
  // The figures are copied before PopFrame, because frame refers to the element that it removes.
  stats.liveAtReturn = frame.refs.size();
  stats.peak = frame.peak;
  stats.capacity = frame.capacity;
  impl->PopFrame(t);
  for (const auto& buffer : t->buffers) {
    impl->Problem("native returned without releasing " + buffer.second);
  }
  // Buffers and the pending exception belong to the thread, not the frame, so they are reset here;
  // otherwise the next native call would be blamed for them.
  t->buffers.clear();
  if (t->pending) {
    impl->Problem("native returned with a Java exception pending: " + t->pending->cls->name + ": " +
                  Utf8(t->pending->text));
    t->pending = nullptr;
  }
  return stats;
}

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

jobject JniHost::NativeReceiver(JNIEnv* env) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  JObj* receiver = impl->javaSide.instanceNatives ? impl->NewObj(impl->sessionClass)
                                                  : impl->sessionClass->classObject;
  return impl->NewLocal(static_cast<ThreadEnv*>(env), receiver);
}

void JniHost::SetJavaSide(const JavaSide& side) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  impl->javaSide = side;
}

std::vector<std::string> JniHost::AbsentMembers() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return impl->absentMembers;
}

// Compares object identity with the status constants, so the index in statuses is the ordinal.
// Null or any other object gives -1.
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

void JniHost::SetResource(const std::string& key, const std::u16string& text) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  impl->resources[key] = text;
}

int JniHost::ResourceLookups(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  // A key that was never looked up gets a zero entry and answers 0.
  return impl->lookups[key];
}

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

std::vector<std::string> JniHost::Problems() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  std::vector<std::string> all = impl->problems;
  // Adds one closing line for the dropped problems, so a list of 3 with 5 dropped comes back as 4
  // lines.
  if (impl->problemsDropped) {
    all.push_back(std::to_string(impl->problemsDropped) + " more problems not recorded");
  }
  return all;
}

unsigned long JniHost::CallCount(JNIEnv* env) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return static_cast<ThreadEnv*>(env)->calls;
}

std::vector<jint> JniHost::GetEnvVersions() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  return impl->envVersions;
}

void JniHost::ClearRecords() {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  impl->logLines.clear();
  impl->events.clear();
  impl->problems.clear();
  impl->problemsDropped = 0;
  impl->envVersions.clear();
  impl->absentMembers.clear();
}
