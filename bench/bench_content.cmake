crayon_bench(bench_content DEPS content engine_log test_world test_http_server deps::minizip deps::zlib deps::crypto
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_content.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_content_check.cpp)
