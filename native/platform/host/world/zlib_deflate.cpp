// zlib is the one library beside the platform whose failure the library must
// survive on a thread of its own: the PNG encoder's workers deflate strips on
// streams made beforehand, which no allocation fault reaches. The host link
// sends the library's deflate calls here (-Wl,--wrap=deflate), so that a test
// can fail one like any platform call.
#include <zlib.h>

#include "platform/host/control/vd_fault.h"

extern "C" {

int __real_deflate(z_streamp stream, int flush);

int __wrap_deflate(z_streamp stream, int flush) {
  if (vdesk::ShouldFail(vdesk::Fault::Deflate)) return Z_STREAM_ERROR;
  return __real_deflate(stream, flush);
}

}  // extern "C"
