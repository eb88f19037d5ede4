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

# Publishing on Windows: SHA-256 through BCrypt, and a site sent over FTP with
# WinINet to the FTP test server, which the wrapper starts on the host side.
sylvadex_test(sha256_test
  SOURCES ${PROJECT_SOURCE_DIR}/tests/publish/sha256_test.cc
  LIBS sylvadex_publish
  LABELS windows)
add_executable(wininet_publish_test ${CMAKE_CURRENT_LIST_DIR}/wininet_publish_test.cc
                                    ${CMAKE_CURRENT_LIST_DIR}/windows_test_support.cc)
target_link_libraries(wininet_publish_test PRIVATE sylvadex_publish sylvadex_os GTest::gmock
                      GTest::gtest GTest::gtest_main sylvadex_warnings)
target_include_directories(wininet_publish_test PRIVATE ${PROJECT_SOURCE_DIR})
# The wrapper runs on the Linux side and starts the program under Wine.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME wininet_publish_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ftp_publish_test.sh
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:wininet_publish_test>
                   ${PROJECT_SOURCE_DIR}/tests/publish/ftp_server.py)
  set_tests_properties(wininet_publish_test PROPERTIES LABELS windows TIMEOUT 180)
endif()
