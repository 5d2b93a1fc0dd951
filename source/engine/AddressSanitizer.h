#pragma once

// VELL_ADDRESS_SANITIZER is 1 in builds that run under the address sanitizer (GCC says so with
// a macro, clang through __has_feature), for code that tells it about memory it hands out itself.
#if defined(__SANITIZE_ADDRESS__)
 #define VELL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define VELL_ADDRESS_SANITIZER 1
 #endif
#endif
#ifndef VELL_ADDRESS_SANITIZER
 #define VELL_ADDRESS_SANITIZER 0
#endif
