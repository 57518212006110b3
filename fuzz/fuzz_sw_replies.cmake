# The status window's device request readers, compiled into the target with its own process
# state and heap functions (the rest of the window is not needed).
target_sources(fuzz_sw_replies PRIVATE ${CMAKE_SOURCE_DIR}/SW/sw_devreq.cpp
  ${CMAKE_SOURCE_DIR}/SW/sw_network_text.cpp)
target_include_directories(fuzz_sw_replies PRIVATE ${CMAKE_SOURCE_DIR}/SW)
