# The language monitor's stream, framing and spooling, with its test doubles. Under libFuzzer
# the sources are compiled into the target so that their branches are covered.
set(lm_dir ${CMAKE_SOURCE_DIR}/LM)
if(ZQR4W_FUZZ)
  target_sources(fuzz_lm_framing PRIVATE ${lm_dir}/lm_names.cpp ${lm_dir}/lm_stream.cpp
    ${lm_dir}/lm_spool.cpp ${lm_dir}/lm_ports.cpp ${lm_dir}/lm_jobs.cpp ${lm_dir}/tests/lm_fakes.cpp ${lm_dir}/tests/lm_fake_system.cpp
    ${lm_dir}/tests/lm_fake_lock.cpp)
  target_include_directories(fuzz_lm_framing PRIVATE ${lm_dir})
else()
  target_link_libraries(fuzz_lm_framing PRIVATE zqr4wlma_core zqr4wlma_fakes zqr4wlma_fakesystem zqr4wlma_fakelock)
endif()
# The test doubles check every byte the monitor is handed; their branches are no part of what
# is explored, so they are compiled without the fuzzer's coverage and comparison tracing.
if(ZQR4W_FUZZ)
  set_source_files_properties(${lm_dir}/tests/lm_fakes.cpp ${lm_dir}/tests/lm_fake_system.cpp
    ${lm_dir}/tests/lm_fake_lock.cpp PROPERTIES COMPILE_OPTIONS "-fno-sanitize=fuzzer")
endif()
