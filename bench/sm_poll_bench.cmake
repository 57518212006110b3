# The status manager is loaded as ZQR4WSMA.DLL; the benchmark reads its context and slot form
# (sm_logic), calls StatusRpc itself and drives the simulated printer.
target_link_libraries(bench_sm_poll_bench PRIVATE sm_logic zqr4w_statusrpc)
if(TARGET zqr4w_printer)
  target_link_libraries(bench_sm_poll_bench PRIVATE zqr4w_printer)
endif()
