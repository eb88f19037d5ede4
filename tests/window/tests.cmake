# The windows' shared flow (window/): the table of controls, twips, file
# types, progress text and the commands through a view with no toolkit. On
# every host; under Wine in the Windows build.
sylvadex_test(window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cc
  LIBS sylvadex_window sylvadex_test_support
  LABELS unit)
# What the build has decides what the commands can do.
target_compile_definitions(window_test PRIVATE SYLVADEX_HAS_PUBLISH=$<BOOL:${SYLVADEX_WITH_CURL}>)
