# The windowed program.
add_executable(sylvadex ${CMAKE_CURRENT_LIST_DIR}/sylvadex_main.cc)
target_link_libraries(sylvadex PRIVATE sylvadex_ui sylvadex_thumbnails sylvadex_warnings)
target_compile_definitions(sylvadex PRIVATE SYLVADEX_VERSION="${PROJECT_VERSION}")
