# The status print benchmark drives the simulated printer.
if(TARGET zqr4w_printer)
  target_link_libraries(bench_sw_print_bench PRIVATE zqr4w_printer)
endif()
