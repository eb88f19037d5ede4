# The link check against a test web server on loopback that the tests start
# themselves (web_server.py: HTTP and HTTPS on 127.0.0.1 .. 127.0.0.N, with a
# test CA made with openssl).
find_package(nlohmann_json REQUIRED)
add_library(sylvadex_web_test_server STATIC
  ${CMAKE_CURRENT_LIST_DIR}/web_server.cc
  ${CMAKE_CURRENT_LIST_DIR}/server_log.cc
  ${PROJECT_SOURCE_DIR}/tests/publish/servers.cc)
target_compile_definitions(sylvadex_web_test_server PRIVATE
  SYLVADEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(sylvadex_web_test_server PUBLIC sylvadex_test_support
                      PRIVATE CURL::libcurl nlohmann_json::nlohmann_json sylvadex_warnings)

sylvadex_test(link_checker_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_checker_test.cc
  LIBS sylvadex_links sylvadex_web_test_server GTest::gmock
  LABELS servers)
set_tests_properties(link_checker_test PROPERTIES TIMEOUT 120)

sylvadex_test(cli_links_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_links_test.cc
  LIBS sylvadex_web_test_server GTest::gmock
  LABELS servers)
add_dependencies(cli_links_test sylvadex-cli)
set_tests_properties(cli_links_test PROPERTIES TIMEOUT 120)

# "sylvadex -AUTOGO -AUTOEXIT" with the link check on: the real window
# program, ending with sylvadex-cli's status for dead links.
if(SYLVADEX_BUILD_UI)
  sylvadex_test(window_links_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_links_test.cc
    LIBS sylvadex_jobs sylvadex_web_test_server GTest::gmock
    LABELS servers)
  add_dependencies(window_links_test sylvadex)
  set_tests_properties(window_links_test PROPERTIES TIMEOUT 180)
endif()
