# Toolkit adapters on Qt Widgets: message boxes, the open-file dialog, the
# beep and process launch. The interfaces they implement are in toolkit.h.
add_library(sylvadex_platform_qt STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qt_toolkit.cc
)
target_link_libraries(sylvadex_platform_qt PUBLIC sylvadex_platform Qt6::Widgets sylvadex_warnings)
