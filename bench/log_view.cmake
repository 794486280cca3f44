# Log view benchmark: one log entry into a pane of 1,000 or 100,000 lines, and saving 100,000
# lines. Run by hand (QT_QPA_PLATFORM=offscreen bin/log_view_bench); not part of CTest.
add_executable(log_view_bench "${CMAKE_CURRENT_LIST_DIR}/log_view_bench.cpp")
target_link_libraries(log_view_bench PRIVATE rftool_test_fixtures rftool rftool_core rftool_sim benchmark::benchmark)
add_dependencies(log_view_bench rftool_resources)
