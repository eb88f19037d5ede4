# Publishing a page over FTP, FTPS and SFTP with libcurl.
add_library(sylvadex_publish STATIC
  ${CMAKE_CURRENT_LIST_DIR}/curl_connection.cc
  ${CMAKE_CURRENT_LIST_DIR}/publisher.cc
)
target_include_directories(sylvadex_publish PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sylvadex_publish PUBLIC CURL::libcurl sylvadex_platform sylvadex_pagegen
                      sylvadex_warnings)
