# The Windows platform layer, on the Windows API (run under Wine when cross-built).
# print_arguments is the program whose command line the console test reads back.
add_executable(print_arguments ${CMAKE_CURRENT_LIST_DIR}/print_arguments.cc)
target_link_libraries(print_arguments PRIVATE sylvadex_platform sylvadex_warnings)
target_include_directories(print_arguments PRIVATE ${PROJECT_SOURCE_DIR})

sylvadex_test(windows_file_system_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_file_system_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/windows_host_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/windows_test_support.cc
  LIBS sylvadex_platform)
add_dependencies(windows_file_system_test print_arguments)
