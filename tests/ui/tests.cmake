# The window's tests, run without a display.
sylvadex_test(ui_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ui_test_support.cc
    ${CMAKE_CURRENT_LIST_DIR}/startup_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/layout_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/pickers_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/view_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/name_bytes_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/options_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/build_progress_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/path_fields_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/link_check_test.cc
    ${PROJECT_SOURCE_DIR}/tests/publish/servers.cc
  LIBS sylvadex_ui sylvadex_test_support
  ENV QT_QPA_PLATFORM=offscreen
  LABELS unit
)
add_dependencies(ui_test sylvadex)
