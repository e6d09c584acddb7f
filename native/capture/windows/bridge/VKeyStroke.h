// A hot key as the Java side defines it: a virtual-key code and a mask of
// Java extended modifier bits.
#pragma once

#include <jni.h>
#include <stdint.h>

#include "platform/win32.h"

const int32_t MODIFIER_SHIFT = 0x40;
const int32_t MODIFIER_CTRL = 0x80;
const int32_t MODIFIER_ALT = 0x200;

class VKeyStroke {
public:
  // Fills code and modifiers from a Java VKeyStroke. False, with the reason
  // logged and the record unchanged, when the Java side fails.
  bool Load(jobject keyStroke);

  // True when a key event with this virtual-key code, with the modifier
  // keys as they are down now, is this hot key.
  bool Matches(DWORD key) const;

  int32_t code;
  int32_t modifiers;
};
