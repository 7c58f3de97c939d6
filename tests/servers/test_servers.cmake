# The test servers of start-servers.sh (sshd, vsftpd, pyftpdlib): one set per
# ctest run, shared by every test that needs them (the engine's integration
# tests, the binding over the real engine, the app end to end). Those tests
# require the fixture engine_servers and find the set's description in
# QV_TEST_SERVERS_ENV.
#
# A tree whose tests another ctest run drives (the sanitized tree, see
# tests/sanitized) gets its servers from that run: QV_TEST_SERVERS_EXTERNAL
# names their directory, and this tree starts none of its own.
include_guard(GLOBAL)

set(QV_TEST_SERVERS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QV_TEST_SERVERS_EXTERNAL "" CACHE PATH
  "Directory of a set of test servers another ctest run starts (its servers.env); this tree then starts none")

# Declares the fixture FIXTURE: a set of servers started in RUN_DIR before the
# first test that requires FIXTURE and stopped after the last.
function(qv_test_servers_fixture fixture run_dir)
  add_test(NAME ${fixture}_start COMMAND ${QV_TEST_SERVERS_DIR}/start-servers.sh ${run_dir})
  set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 120)
  add_test(NAME ${fixture}_stop COMMAND ${QV_TEST_SERVERS_DIR}/stop-servers.sh ${run_dir})
  set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture})
endfunction()

if(QV_TEST_SERVERS_EXTERNAL)
  set(QV_TEST_SERVERS_RUN ${QV_TEST_SERVERS_EXTERNAL})
else()
  set(QV_TEST_SERVERS_RUN ${CMAKE_BINARY_DIR}/engine-servers)
  qv_test_servers_fixture(engine_servers ${QV_TEST_SERVERS_RUN})
endif()
set(QV_TEST_SERVERS_ENV ${QV_TEST_SERVERS_RUN}/servers.env)
