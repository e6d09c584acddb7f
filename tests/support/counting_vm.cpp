/*
 * Copies the real VM's function table, replaces the entries with functions that count, and gives
 * out a shim whose JavaVM points at that copy. A call through vm() lands in a static function,
 * which finds the owning object from the pointer, adds to its counter and passes the call to the
 * real VM with its result. DestroyJavaVM is counted too but refused.
 */
#include "counting_vm.h"

namespace capture::test {

CountingJavaVM::CountingJavaVM(JavaVM* realVm) : table(*realVm->functions), real(realVm) {
  table.DestroyJavaVM = &CountingJavaVM::DestroyJavaVM;
  table.AttachCurrentThread = &CountingJavaVM::AttachCurrentThread;
  table.DetachCurrentThread = &CountingJavaVM::DetachCurrentThread;
  table.GetEnv = &CountingJavaVM::GetEnv;
  table.AttachCurrentThreadAsDaemon = &CountingJavaVM::AttachCurrentThreadAsDaemon;
  // The shim keeps pointers to this object and its table, so the object must outlive each use of
  // vm().
  shim.vm.functions = &table;
  shim.owner = this;
}

CountingJavaVM* CountingJavaVM::From(JavaVM* vm) { return reinterpret_cast<Shim*>(vm)->owner; }

jint JNICALL CountingJavaVM::DestroyJavaVM(JavaVM* vm) {
  CountingJavaVM* self = From(vm);
  ++self->destroyCalls;
  // Never let code under test take the test's JVM down.
  return JNI_ERR;
}

jint JNICALL CountingJavaVM::AttachCurrentThread(JavaVM* vm, void** env, void* args) {
  CountingJavaVM* self = From(vm);
  ++self->attachCalls;
  return self->real->AttachCurrentThread(env, args);
}

jint JNICALL CountingJavaVM::DetachCurrentThread(JavaVM* vm) {
  CountingJavaVM* self = From(vm);
  ++self->detachCalls;
  return self->real->DetachCurrentThread();
}

jint JNICALL CountingJavaVM::GetEnv(JavaVM* vm, void** env, jint version) {
  CountingJavaVM* self = From(vm);
  ++self->getEnvCalls;
  self->lastGetEnvVersion = version;
  return self->real->GetEnv(env, version);
}

jint JNICALL CountingJavaVM::AttachCurrentThreadAsDaemon(JavaVM* vm, void** env, void* args) {
  CountingJavaVM* self = From(vm);
  ++self->attachCalls;
  return self->real->AttachCurrentThreadAsDaemon(env, args);
}

}  // namespace capture::test
