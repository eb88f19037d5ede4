# Publishing against real servers on loopback that the tests start themselves:
# pyftpdlib (FTP, FTPS) and OpenSSH's sshd (SFTP).
sylvadex_test(publisher_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/publisher_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/servers.cc
  LIBS sylvadex_publish GTest::gmock)

sylvadex_test(cli_publish_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cli_publish_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/servers.cc
    ${PROJECT_SOURCE_DIR}/app/cli_publish.cc
  LIBS sylvadex_publish CLI11::CLI11 GTest::gmock)
