/* Machine-dependent JNI types for 32- and 64-bit Windows, paired with the
 * JDK's own jni.h in the cross builds. Windows is LLP64, so long is 32 bits
 * on both. JNIEXPORT is empty on purpose: the DLL's export table comes from
 * a .def file alone, so that it carries exactly the names the JVM looks up
 * (stdcall-decorated on 32-bit; on x86-64 there is one calling convention,
 * __stdcall means nothing and names are undecorated). */
#ifndef CAPTURE_JNI_MD_H
#define CAPTURE_JNI_MD_H

#define JNIEXPORT
#define JNIIMPORT
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
