crayon_bench(bench_content DEPS content engine_log deps::minizip deps::zlib deps::crypto
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_content.cpp)
