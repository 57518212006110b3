# Under libFuzzer the link file code is compiled into the target, so its branches are covered.
if(ZQR4W_FUZZ)
  target_sources(fuzz_shell_link PRIVATE ${CMAKE_SOURCE_DIR}/winsim/runtime/shell/link_file.cpp)
endif()
