# Under libFuzzer the registry code is compiled into the target, so its branches are covered.
if(ZQR4W_FUZZ)
  find_package(SQLite3 REQUIRED)
  target_sources(fuzz_regfile PRIVATE
    ${CMAKE_SOURCE_DIR}/winsim/runtime/registry/hive.cpp
    ${CMAKE_SOURCE_DIR}/winsim/runtime/registry/regfile.cpp
    ${CMAKE_SOURCE_DIR}/winsim/runtime/registry/machine_registry.cpp)
  target_link_libraries(fuzz_regfile PRIVATE SQLite::SQLite3 winsim_common)
endif()
