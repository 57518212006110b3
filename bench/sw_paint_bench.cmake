# The status window's panes, run in the benchmark's own process.
target_link_libraries(bench_sw_paint_bench PRIVATE sw_core)
