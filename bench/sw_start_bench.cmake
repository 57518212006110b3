# The baseline program of sw_start_bench, kept beside the benchmarks.
winsim_exe(bench_minimal_window "MINWIN.EXE" ${CMAKE_CURRENT_SOURCE_DIR}/programs/minimal_window.cpp)
set_target_properties(bench_minimal_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
add_dependencies(bench_sw_start_bench bench_minimal_window)
