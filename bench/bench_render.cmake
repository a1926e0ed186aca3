crayon_bench(bench_render DEPS engine_render deps::cairo SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_render.cpp)
