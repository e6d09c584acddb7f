// Java exceptions raised by calls into the Java side. The library never
// leaves one pending: the next JNI call would be made with it pending, and
// it would surface in Java far from its cause.
#pragma once

#include <jni.h>
#include <stddef.h>

// If a Java exception is pending: clears it, writes its description
// ("java.lang.IllegalStateException: text") into `text` and returns true.
// Otherwise returns false and leaves `text` alone.
bool TakeJavaException(JNIEnv* env, char* text, size_t size);
