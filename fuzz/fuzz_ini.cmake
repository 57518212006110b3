# Under libFuzzer the INI text code is compiled into the target, so its branches are covered.
if(ZQR4W_FUZZ)
  target_sources(fuzz_ini PRIVATE ${CMAKE_SOURCE_DIR}/winsim/runtime/file/profile_text.cpp)
endif()
