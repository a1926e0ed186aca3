# crayon_library(<name> [LOG_DOMAIN <Domain>] [DEPS <targets...>])
#   One library per folder: every .cpp of the folder (globbed), includes from
#   the repository root. A folder with no .cpp becomes an interface library.
#   LOG_DOMAIN names the library in its own log lines ("[Domain] text"): its
#   files are compiled with CRAYON_LOG_DOMAIN, which engine/log/ModuleLog.h
#   reads.
function(crayon_library name)
  cmake_parse_arguments(ARG "" "LOG_DOMAIN" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND sources ${ARG_SOURCES})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(ARG_LOG_DOMAIN)
      target_compile_definitions(${name} PRIVATE CRAYON_LOG_DOMAIN="${ARG_LOG_DOMAIN}")
    endif()
  else()
    if(ARG_LOG_DOMAIN)
      message(FATAL_ERROR "${name}: LOG_DOMAIN needs .cpp files to compile it into")
    endif()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# crayon_test(<name> LABEL <label> [DEPS <targets...>])
#   One GoogleTest executable from every .cpp of the folder, registered with
#   CTest under the folder's label (`ctest -L <label>`).
function(crayon_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    # A suite folder being written may have no sources yet.
    message(STATUS "${name}: no test sources yet, skipped")
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    CRAYON_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CRAYON_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# crayon_bench(<name> [DEPS <targets...>] SOURCES <files...>)
function(crayon_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
