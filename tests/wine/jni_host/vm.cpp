// The VM itself: its two function tables, every slot the host does not
// model ending the process with the slot's name, and GetEnv.
#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

// The tables are filled as plain arrays of pointers, so the name list needs exactly one entry per
// slot. Size alone says nothing about order; CheckSlotName compares a name at its index.
static_assert(sizeof(JNINativeInterface_) == std::size(JNI_ENV_SLOT_NAMES) * sizeof(void*),
              "jni_slots.h is out of step with jni.h");
static_assert(sizeof(JNIInvokeInterface_) == std::size(JNI_VM_SLOT_NAMES) * sizeof(void*),
              "jni_slots.h is out of step with jni.h");

namespace jnihost {

// The stubs receive no host, so Fatal finds the one to notify here; it may be null.
JniHost::Impl* fatalHost = nullptr;

// Reports to stderr first, then through onFatal if one is set, and ends the process with code 3.
// It never returns, so a stub never has to make up a result for its caller.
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
  // TerminateProcess runs no exit handlers, so buffered output would be lost without this flush.
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 3);
  for (;;) {
  }
}

void CheckSlotName(const char* const* names, size_t count, size_t index, const char* expected) {
  if (index >= count || std::strcmp(names[index], expected) != 0) {
    std::fprintf(stderr, "jni_host: slot %u is not %s in jni_slots.h\n", unsigned(index), expected);
    std::abort();
  }
}

}  // namespace jnihost

namespace {

// One function is instantiated per slot, because the index has to be built into the code: nothing
// in the call tells a stub which slot it was reached through.
template <size_t I>
void JNICALL MissingEnvSlot() {
  Fatal("JNIEnv", I, JNI_ENV_SLOT_NAMES[I]);
}

template <size_t I>
void JNICALL MissingVmSlot() {
  Fatal("JavaVM", I, JNI_VM_SLOT_NAMES[I]);
}

template <size_t... I>
void FillEnvStubs(void** slots, std::index_sequence<I...>) {
  ((slots[I] = reinterpret_cast<void*>(&MissingEnvSlot<I>)), ...);
}

template <size_t... I>
void FillVmStubs(void** slots, std::index_sequence<I...>) {
  ((slots[I] = reinterpret_cast<void*>(&MissingVmSlot<I>)), ...);
}

jint JNICALL GetEnv(JavaVM* vm, void** penv, jint version) {
  JniHost::Impl* host = static_cast<JniHost::Impl::Vm*>(vm)->host;
  std::lock_guard<std::recursive_mutex> lock(host->mutex);
  // Recorded before any check, so refused requests are kept too.
  host->envVersions.push_back(version);
  if (!penv) {
    host->Problem("GetEnv: null result pointer");
    return JNI_ERR;
  }
  *penv = nullptr;
  // The thread is checked before the version, so a detached thread asking for an unknown version
  // gets JNI_EDETACHED.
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

}  // namespace

void JniHost::Impl::BuildTables() {
  // Stubs go into every slot first and the modelled functions then overwrite theirs; the reverse
  // order would wipe them out.
  FillEnvStubs(reinterpret_cast<void**>(&envTable),
               std::make_index_sequence<std::size(JNI_ENV_SLOT_NAMES)>());
  FillVmStubs(reinterpret_cast<void**>(&vmTable),
              std::make_index_sequence<std::size(JNI_VM_SLOT_NAMES)>());
  vmTable.GetEnv = &GetEnv;
  // Dividing the byte offset by the pointer size gives the slot index, 6 for GetEnv.
  CheckSlotName(JNI_VM_SLOT_NAMES, std::size(JNI_VM_SLOT_NAMES),
                offsetof(JNIInvokeInterface_, GetEnv) / sizeof(void*), "GetEnv");

  FillObjectSlots(envTable);
  FillCallSlots(envTable);
  FillStringSlots(envTable);
  FillReferenceSlots(envTable);
  FillExceptionSlots(envTable);
}
