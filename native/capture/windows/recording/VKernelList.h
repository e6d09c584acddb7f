// The kernels of one job that this processor runs, listed once at first use:
// the plain one first, the fastest last. Vector kernels are compiled for
// their instruction set whatever the build's baseline (target attributes)
// and chosen at run time, so the 32-bit DLL takes them on every processor
// that has them without requiring them of any.
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
#define CAPTURE_X86_KERNELS 1
#endif

template <class Kernel, int N>
class VKernelList {
public:
  void Add(const Kernel& kernel) {
    if (count < N) kernels[count++] = kernel;
  }
  int List(const Kernel** out) const {
    *out = kernels;
    return count;
  }
  const Kernel& Fastest() const { return kernels[count - 1]; }

private:
  Kernel kernels[N] = {};
  int count = 0;
};
