// VPRINTF_FORMAT(f, a): parameter f is a printf format whose arguments start
// at parameter a (0 for a va_list), so that the compiler checks each call.
// A member function counts its object as parameter 1.
#pragma once

#if defined(__GNUC__)
#define VPRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define VPRINTF_FORMAT(f, a)
#endif
