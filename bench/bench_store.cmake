crayon_bench(bench_store DEPS shell engine_log deps::sqlite SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_store.cpp)
