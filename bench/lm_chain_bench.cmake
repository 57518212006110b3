# The whole spooler chain ends at the simulated printer.
if(TARGET zqr4w_printer)
  target_link_libraries(bench_lm_chain_bench PRIVATE zqr4w_printer)
endif()
