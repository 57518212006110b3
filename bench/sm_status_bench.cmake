# The status manager's spooler side, run in the benchmark's own process.
target_link_libraries(bench_sm_status_bench PRIVATE sm_core)
