# The Windows platform layer, on the Windows API (run under Wine when cross-built).
# Two helper programs run by the tests: print_arguments, whose command line
# the console test reads back, and unfinished_page, which is stopped by
# Ctrl-C while it writes a page.
foreach(helper print_arguments unfinished_page)
  add_executable(${helper} ${CMAKE_CURRENT_LIST_DIR}/${helper}.cc)
  target_link_libraries(${helper} PRIVATE sylvadex_pages sylvadex_os sylvadex_warnings)
  target_include_directories(${helper} PRIVATE ${PROJECT_SOURCE_DIR})
endforeach()

sylvadex_test(windows_file_system_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_file_system_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/windows_host_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/windows_test_support.cc
  LIBS sylvadex_jobs sylvadex_pages sylvadex_os
  LABELS windows)
add_dependencies(windows_file_system_test print_arguments unfinished_page)

# The link check with WinHTTP against tests/links/web_server.py, which
# with_web_server.sh starts on the host's side (native, not under Wine) and
# names to the test program in SYLVADEX_TEST_WEB_SERVER. nlohmann-json is
# header-only: this program alone sees the host's copy of its headers, by a
# folder that holds nothing else.
set(_sylvadex_json_include ${CMAKE_BINARY_DIR}/host-json-include)
file(MAKE_DIRECTORY ${_sylvadex_json_include})
file(CREATE_LINK /usr/include/nlohmann ${_sylvadex_json_include}/nlohmann SYMBOLIC)
add_executable(winhttp_links_test
  ${CMAKE_CURRENT_LIST_DIR}/winhttp_links_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/windows_test_support.cc
  ${PROJECT_SOURCE_DIR}/tests/links/server_log.cc)
target_link_libraries(winhttp_links_test PRIVATE sylvadex_links sylvadex_os winhttp ws2_32
                      GTest::gtest GTest::gtest_main sylvadex_warnings)
target_include_directories(winhttp_links_test PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(winhttp_links_test SYSTEM PRIVATE ${_sylvadex_json_include})
add_test(NAME winhttp_links_test
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/with_web_server.sh 12
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:winhttp_links_test>)
set_tests_properties(winhttp_links_test PROPERTIES LABELS windows TIMEOUT 180)

# sylvadex-cli.exe --check-links: its report, the cache on a second run, and
# the same report as the Linux program's (build/bin/sylvadex-cli, when built).
add_test(NAME cli_links_windows_test
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/with_web_server.sh 5
                 bash ${CMAKE_CURRENT_LIST_DIR}/cli_links_test.sh $<TARGET_FILE:sylvadex-cli>
                 ${PROJECT_SOURCE_DIR}/build/bin/sylvadex-cli)
set_tests_properties(cli_links_windows_test PROPERTIES LABELS windows TIMEOUT 180)
