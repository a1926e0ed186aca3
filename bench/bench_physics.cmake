crayon_bench(bench_physics DEPS engine_physics test_world SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_physics.cpp)
