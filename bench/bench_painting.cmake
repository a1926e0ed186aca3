crayon_bench(bench_painting DEPS painting test_world SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_painting.cpp)
