# GoogleTest for a cross build, compiled from Debian's sources
# (/usr/src/googletest, package googletest) with the same toolchain.
set(SYLVADEX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${SYLVADEX_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources not found in ${SYLVADEX_GOOGLETEST_SOURCE}: "
                      "install googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Its own warnings are its own: its targets do not link sylvadex_warnings, and
# warnings count as errors only in ours.
set(_sylvadex_warning_as_error ${CMAKE_COMPILE_WARNING_AS_ERROR})
set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
add_subdirectory(${SYLVADEX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(CMAKE_COMPILE_WARNING_AS_ERROR ${_sylvadex_warning_as_error})
# GoogleTest's own build names them GTest::gtest, GTest::gtest_main, GTest::gmock.
if(NOT TARGET GTest::gtest_main OR NOT TARGET GTest::gmock)
  message(FATAL_ERROR "${SYLVADEX_GOOGLETEST_SOURCE} gives no GTest:: targets")
endif()
