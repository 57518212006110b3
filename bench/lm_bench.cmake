# The language monitor's stream over its test doubles.
target_link_libraries(bench_lm_bench PRIVATE zqr4wlma_core zqr4wlma_fakes zqr4wlma_fakesystem zqr4wlma_fakelock)
target_include_directories(bench_lm_bench PRIVATE ${CMAKE_SOURCE_DIR}/LM)
