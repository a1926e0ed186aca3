crayon_bench(bench_scripting DEPS engine_lua engine_core engine_log deps::luajit SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_scripting.cpp)
