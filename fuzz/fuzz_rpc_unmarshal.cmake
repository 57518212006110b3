# StatusRpc's definition; under libFuzzer the unmarshaller is compiled into the target, so its
# branches are covered.
target_include_directories(fuzz_rpc_unmarshal PRIVATE ${CMAKE_SOURCE_DIR}/SM/rpc)
if(ZQR4W_FUZZ)
  target_sources(fuzz_rpc_unmarshal PRIVATE ${CMAKE_SOURCE_DIR}/winsim/runtime/rpc/ndr.cpp)
endif()
