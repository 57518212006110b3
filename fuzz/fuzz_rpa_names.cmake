# The remote status server's name checks and conversion.
target_sources(fuzz_rpa_names PRIVATE ${CMAKE_SOURCE_DIR}/SM/rpa/rpa_names.cpp)
target_include_directories(fuzz_rpa_names PRIVATE ${CMAKE_SOURCE_DIR}/SM/rpa
  ${CMAKE_SOURCE_DIR}/SM/rpc)
