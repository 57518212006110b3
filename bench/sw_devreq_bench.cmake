# The status manager is loaded as ZQR4WSMA.DLL; the benchmark drives the simulated printer.
if(TARGET zqr4w_printer)
  target_link_libraries(bench_sw_devreq_bench PRIVATE zqr4w_printer)
endif()
