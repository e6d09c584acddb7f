/* Machine-dependent JNI types for 32-bit Windows, paired with the JDK's own
 * jni.h in the cross build. JNIEXPORT is empty on purpose: the DLL's export
 * table comes from a .def file alone, so that it carries exactly the
 * decorated stdcall names that a 32-bit JVM looks up. */
#ifndef CAPTURE_JNI_MD_H
#define CAPTURE_JNI_MD_H

#define JNIEXPORT
#define JNIIMPORT
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
