crayon_bench(bench_resources DEPS resources test_world deps::pugixml SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_resources.cpp)
