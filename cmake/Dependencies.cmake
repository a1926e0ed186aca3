# Every library comes from a Debian package (scripts/install-deps.sh).
# A missing one stops the configure step with the package to install.
find_package(PkgConfig REQUIRED)

function(crayon_require_pkg target module package)
  pkg_check_modules(${target}_PC QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${target}_PC_FOUND)
    message(FATAL_ERROR "Missing library '${module}': install the Debian package ${package} (scripts/install-deps.sh)")
  endif()
  add_library(deps::${target} ALIAS PkgConfig::${target}_PC)
endfunction()

crayon_require_pkg(sqlite   sqlite3       libsqlite3-dev)
crayon_require_pkg(luajit   luajit        libluajit-5.1-dev)
crayon_require_pkg(zlib     zlib          zlib1g-dev)
crayon_require_pkg(minizip  minizip       libminizip-dev)
crayon_require_pkg(crypto   libcrypto     libssl-dev)
crayon_require_pkg(curl     libcurl       libcurl4-openssl-dev)
crayon_require_pkg(pugixml  pugixml       libpugixml-dev)
crayon_require_pkg(stb      stb           libstb-dev)
crayon_require_pkg(sdl2     sdl2          libsdl2-dev)

find_library(CJSON_STATIC liblua5.1-cjson.a)
if(NOT CJSON_STATIC)
  message(FATAL_ERROR "Missing library 'liblua5.1-cjson.a': install the Debian package lua-cjson-dev")
endif()
add_library(deps::cjson STATIC IMPORTED GLOBAL)
set_target_properties(deps::cjson PROPERTIES IMPORTED_LOCATION ${CJSON_STATIC})

find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  message(FATAL_ERROR "Missing library 'nlohmann_json': install the Debian package nlohmann-json3-dev")
endif()

# The packaged cpp-httplib is a compiled library built with TLS, zlib and
# brotli support; its pkg-config file carries the matching switches.
crayon_require_pkg(httplib  cpp-httplib   libcpp-httplib-dev)
find_package(Threads REQUIRED)

find_package(GTest REQUIRED)

set(CRAYON_DEFAULT_FONT /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf)
if(NOT EXISTS ${CRAYON_DEFAULT_FONT})
  message(FATAL_ERROR "Missing font '${CRAYON_DEFAULT_FONT}': install the Debian package fonts-liberation2")
endif()

if(CRAYON_BENCH)
  find_package(benchmark REQUIRED)
  crayon_require_pkg(cairo cairo libcairo2-dev)
endif()
