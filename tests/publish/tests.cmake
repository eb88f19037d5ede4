# What a site publish plans to do, decided without a server.
sylvadex_test(publish_plan_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/publish_plan_test.cc
  LIBS sylvadex_publish GTest::gmock
  LABELS unit)

# SHA-256, as the manifest takes it (OpenSSL here, BCrypt on Windows).
sylvadex_test(sha256_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sha256_test.cc
  LIBS sylvadex_publish
  LABELS unit)

# What a failed FTP transfer is called, from the server's reply code.
sylvadex_test(ftp_reply_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ftp_reply_test.cc
  LIBS sylvadex_publish GTest::gmock
  LABELS unit)

# Folder listings as servers send them, read without a server.
sylvadex_test(folder_listing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_listing_test.cc
  LIBS sylvadex_publish GTest::gmock
  LABELS unit)

# Publishing against real servers on loopback that the tests start themselves:
# pyftpdlib (FTP, FTPS) and OpenSSH's sshd (SFTP).
sylvadex_test(publisher_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/publisher_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/servers.cc
  LIBS sylvadex_publish sylvadex_test_support GTest::gmock
  LABELS servers)

sylvadex_test(cli_publish_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cli_publish_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/servers.cc
  LIBS sylvadex_cli_front sylvadex_jobs sylvadex_test_support GTest::gmock
  LABELS servers)
add_dependencies(cli_publish_test sylvadex-cli)

if(SYLVADEX_BUILD_UI)
  sylvadex_test(ui_put_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/ui_put_test.cc
      ${CMAKE_CURRENT_LIST_DIR}/keyring_service.cc
      ${CMAKE_CURRENT_LIST_DIR}/servers.cc
      ${PROJECT_SOURCE_DIR}/tests/ui/ui_test_support.cc
    LIBS sylvadex_ui sylvadex_test_support GTest::gmock
    ENV QT_QPA_PLATFORM=offscreen
    LABELS servers)
endif()

# The desktop keyring through a real Secret Service: gnome-keyring-daemon on a
# private session bus that each test starts (keyring_service.h).
sylvadex_test(keyring_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/keyring_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/keyring_service.cc
    ${CMAKE_CURRENT_LIST_DIR}/servers.cc
  LIBS sylvadex_publish sylvadex_pages sylvadex_os sylvadex_test_support GTest::gmock
  LABELS servers)
# A keyring call that outlived its own bound would hang here, not fail.
set_tests_properties(keyring_test PROPERTIES TIMEOUT 120)

sylvadex_test(site_publish_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/site_publish_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/servers.cc
  LIBS sylvadex_publish sylvadex_thumbnails sylvadex_test_support GTest::gmock
  ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/site_publish_test.lsan"
  LABELS servers)

# "-AUTOGO -AUTOPUT -AUTOEXIT" run as a scheduled job runs it: the real
# program, the password in the keyring or in ~/.netrc.
if(SYLVADEX_BUILD_UI)
  sylvadex_test(autoput_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/autoput_test.cc
      ${CMAKE_CURRENT_LIST_DIR}/keyring_service.cc
      ${CMAKE_CURRENT_LIST_DIR}/servers.cc
    LIBS sylvadex_publish sylvadex_test_support GTest::gmock
    LABELS servers)
  add_dependencies(autoput_test sylvadex)
  set_tests_properties(autoput_test PROPERTIES TIMEOUT 300)
endif()

# sylvadex-cli --store-password against a real Secret Service, and a publish
# that finds what it kept.
sylvadex_test(cli_keyring_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cli_keyring_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/keyring_service.cc
    ${CMAKE_CURRENT_LIST_DIR}/servers.cc
  LIBS sylvadex_publish sylvadex_os sylvadex_test_support GTest::gmock
  LABELS servers)
add_dependencies(cli_keyring_test sylvadex-cli)
set_tests_properties(cli_keyring_test PROPERTIES TIMEOUT 120)

# FTPS to a server with a self-signed certificate, trusted through the
# command line, the options file or curl's environment variables.
sylvadex_test(cli_trust_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cli_trust_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/servers.cc
  LIBS sylvadex_publish sylvadex_test_support GTest::gmock
  LABELS servers)

# The message for an SFTP server whose key is not trusted yet.
sylvadex_test(host_key_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_key_test.cc
  LIBS sylvadex_publish
  LABELS unit)
add_dependencies(cli_trust_test sylvadex-cli)
