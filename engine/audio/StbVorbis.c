// The Ogg Vorbis decoder, built with the engine rather than taken from the
// shared library, so that the sanitizer builds and the fuzzer see inside
// it. Its functions replace the library's copies of the same name. Sounds
// come from memory only, so it reads no files.
#define STB_VORBIS_NO_STDIO
#include <stb/stb_vorbis.h>
