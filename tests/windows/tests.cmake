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
  # sylvadex-cli.exe --publish to the same server (a bash script in the
  # wrapper's place of the test program).
  add_test(NAME cli_publish_windows_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ftp_publish_test.sh
                   bash ${CMAKE_CURRENT_LIST_DIR}/cli_publish_test.sh
                   ${PROJECT_SOURCE_DIR}/tests/publish/ftp_server.py $<TARGET_FILE:sylvadex-cli>)
  set_tests_properties(cli_publish_windows_test PROPERTIES LABELS windows TIMEOUT 180)
  # sylvadex.exe -AUTOGO -AUTOPUT -AUTOEXIT with the password in the
  # Credential Manager, as a scheduled task runs it.
  add_test(NAME window_autoput_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ftp_publish_test.sh
                   bash ${CMAKE_CURRENT_LIST_DIR}/window_autoput_test.sh
                   ${PROJECT_SOURCE_DIR}/tests/publish/ftp_server.py
                   $<TARGET_FILE:sylvadex> $<TARGET_FILE:sylvadex-cli>)
  set_tests_properties(window_autoput_test PROPERTIES LABELS windows TIMEOUT 400)
endif()

# Publishing passwords: the Credential Manager, the netrc files of the
# profile, and the lookup order through both.
sylvadex_test(credential_manager_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/credential_manager_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/windows_test_support.cc
  LIBS sylvadex_jobs sylvadex_test_support sylvadex_os advapi32
  LABELS windows)

# Thumbnails made with WIC: the pictures are made by the test with WIC's
# encoders, apart from tests/windows/pictures (EXIF orientation).
sylvadex_test(wic_thumbnailer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wic_thumbnailer_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/windows_test_support.cc
  LIBS sylvadex_system_thumbnailer sylvadex_thumbnails sylvadex_os windowscodecs ole32 uuid
  LABELS windows)

# sylvadex-cli.exe --tables makes the page's thumbnails (run by bash on the
# host, the exe under Wine).
add_test(NAME thumbnail_page_test
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/thumbnail_page_test.sh
                 $<TARGET_FILE:sylvadex-cli> ${PROJECT_SOURCE_DIR})
set_tests_properties(thumbnail_page_test PROPERTIES LABELS windows)

# The link check with WinHTTP against tests/links/web_server.py, which
# with_web_server.sh starts on the host's side (native, not under Wine) and
# names to the test program in SYLVADEX_TEST_WEB_SERVER. nlohmann-json is
# header-only: this program alone sees the host's copy of its headers, by a
# copy made by cmake/host_nlohmann_json.cmake.
add_executable(winhttp_links_test
  ${CMAKE_CURRENT_LIST_DIR}/winhttp_links_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/windows_test_support.cc
  ${PROJECT_SOURCE_DIR}/tests/links/server_log.cc)
target_link_libraries(winhttp_links_test PRIVATE sylvadex_links sylvadex_os winhttp ws2_32
                      nlohmann_json::nlohmann_json
                      GTest::gtest GTest::gtest_main sylvadex_warnings)
target_include_directories(winhttp_links_test PRIVATE ${PROJECT_SOURCE_DIR})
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

# sylvadex.exe driven from outside: its controls found by ID, fields filled,
# Build, Reset, Exit and the close box pressed, message boxes read, and the
# unattended switches' exit status. Windows need a display: cross-built, the
# test runs on a virtual one in a Wine prefix of its own (run_windowed.sh).
add_executable(window_program_test ${CMAKE_CURRENT_LIST_DIR}/window_program_test.cc
                                   ${CMAKE_CURRENT_LIST_DIR}/windows_test_support.cc)
target_link_libraries(window_program_test PRIVATE sylvadex_window sylvadex_settings sylvadex_os
                      GTest::gtest GTest::gtest_main sylvadex_warnings)
target_include_directories(window_program_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(window_program_test sylvadex)
if(CMAKE_CROSSCOMPILING)
  add_test(NAME window_program_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_windowed.sh
                   $<TARGET_FILE:window_program_test>)
else()
  add_test(NAME window_program_test COMMAND window_program_test)
endif()
set_tests_properties(window_program_test PROPERTIES LABELS windows TIMEOUT 600)

# The Win32 toolkit services: message text, argument quoting and the
# password dialog (a window, so on a display of its own as above).
add_executable(win32_toolkit_test ${CMAKE_CURRENT_LIST_DIR}/win32_toolkit_test.cc)
target_link_libraries(win32_toolkit_test PRIVATE sylvadex_ui_win32 GTest::gtest GTest::gtest_main
                      sylvadex_warnings)
target_include_directories(win32_toolkit_test PRIVATE ${PROJECT_SOURCE_DIR})
if(CMAKE_CROSSCOMPILING)
  add_test(NAME win32_toolkit_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_windowed.sh
                   $<TARGET_FILE:win32_toolkit_test>)
else()
  add_test(NAME win32_toolkit_test COMMAND win32_toolkit_test)
endif()
set_tests_properties(win32_toolkit_test PROPERTIES LABELS windows TIMEOUT 300)
