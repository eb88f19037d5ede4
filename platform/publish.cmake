# Publishing a page over FTP, FTPS and SFTP with libcurl.
add_library(sylvadex_publish STATIC
  ${CMAKE_CURRENT_LIST_DIR}/curl_connection.cc
  ${CMAKE_CURRENT_LIST_DIR}/publisher.cc
)
target_include_directories(sylvadex_publish PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sylvadex_publish PUBLIC CURL::libcurl sylvadex_platform sylvadex_pagegen
                      sylvadex_warnings)

# Publishing a whole site: the pages and the files they need, incrementally,
# over several connections at once.
add_library(sylvadex_site_publish STATIC
  ${CMAKE_CURRENT_LIST_DIR}/site_publisher.cc
)
target_link_libraries(sylvadex_site_publish PUBLIC sylvadex_publish sylvadex_site
                      PRIVATE CURL::libcurl)
