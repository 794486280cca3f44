# Automatic-open benchmark: CPU cost of waiting for an adapter and the time from plugging one to
# "Ready!". Run by hand (QT_QPA_PLATFORM=offscreen bin/auto_open_bench); not part of CTest.
# Included from bench/CMakeLists.txt next to the other benchmarks (needs rftool_sim).
add_executable(auto_open_bench "${CMAKE_CURRENT_LIST_DIR}/auto_open_bench.cpp")
target_link_libraries(auto_open_bench PRIVATE rftool_test_fixtures rftool rftool_core rftool_sim benchmark::benchmark)
add_dependencies(auto_open_bench rftool_resources)
