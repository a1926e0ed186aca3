// stb_vorbis built with the fuzzer's coverage and sanitizer flags, so the
// decoder's branches guide the fuzzer and its memory errors are caught. It
// replaces the same functions of the uninstrumented libstb.so.
#include <stb/stb_vorbis.h>
