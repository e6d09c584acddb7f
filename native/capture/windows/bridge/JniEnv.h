// The library's doorway to the JVM that loaded it: JNI_OnLoad keeps the VM,
// GetJniEnv gives the calling thread's environment. Every Java call of the
// library runs on the thread inside createSession, which the JVM attached
// already, so no thread is ever attached here.
#pragma once

#include <jni.h>

// JNI_OnLoad is declared by jni.h; the library defines and exports it.

// The environment of the calling thread, or null when there is no VM (the
// library was not loaded by one) or the thread is not attached.
JNIEnv* GetJniEnv();
