crayon_bench(bench_net_limits DEPS engine_net test_http_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_net_limits.cpp)
