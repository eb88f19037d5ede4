# nlohmann-json for a cross build: the library is headers only, so the host's
# copy (Debian's nlohmann-json3-dev) serves any target. Its headers are copied
# into a folder of their own in the build folder, so that only the targets
# that link nlohmann_json::nlohmann_json see them, and the cross compiler is
# never pointed at the host's /usr/include, whose C library headers are not
# the target's.
find_path(SYLVADEX_HOST_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT SYLVADEX_HOST_NLOHMANN_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann-json's headers (nlohmann/json.hpp) not found: install "
                      "nlohmann-json3-dev")
endif()
set(_nlohmann_json_copy ${CMAKE_BINARY_DIR}/host-headers-json)
file(COPY ${SYLVADEX_HOST_NLOHMANN_JSON_INCLUDE}/nlohmann DESTINATION ${_nlohmann_json_copy})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES ${_nlohmann_json_copy})
