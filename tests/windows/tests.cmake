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
