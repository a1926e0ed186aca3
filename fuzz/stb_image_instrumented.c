// stb_image built with the fuzzer's coverage and sanitizer flags, so the
// decoder's branches guide the fuzzer and its memory errors are caught. It
// replaces the same functions of the uninstrumented libstb.so.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
