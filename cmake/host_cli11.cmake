# CLI11 for a cross build: the library is headers only, so the host's copy
# (Debian's libcli11-dev) serves any target. Its headers are copied into the
# build folder so that the cross compiler is not pointed at the host's
# /usr/include, whose C library headers are not the target's.
find_path(SYLVADEX_HOST_CLI11_INCLUDE CLI/CLI.hpp
          PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT SYLVADEX_HOST_CLI11_INCLUDE)
  message(FATAL_ERROR "CLI11's headers (CLI/CLI.hpp) not found: install libcli11-dev")
endif()
set(_cli11_copy ${CMAKE_BINARY_DIR}/host-headers)
file(COPY ${SYLVADEX_HOST_CLI11_INCLUDE}/CLI DESTINATION ${_cli11_copy})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_cli11_copy})
