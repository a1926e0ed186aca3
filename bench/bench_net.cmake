crayon_bench(bench_net DEPS content engine_net test_http_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_net.cpp)
