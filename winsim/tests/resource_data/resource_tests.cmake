# The resources of winsim's resource tests: resource_test.rc compiled into RSRCTEST.DLL and
# into the test program (with a second script, so that the program's section holds two
# containers); the compiler test runs winsim-rc itself.
set(RSRC_DATA ${CMAKE_CURRENT_LIST_DIR})
winsim_dll(winsim_resource_test_dll "RSRCTEST.DLL" ${RSRC_DATA}/resource_test_dll.cpp)
set_target_properties(winsim_resource_test_dll PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
winsim_resources(winsim_resource_test_dll ${RSRC_DATA}/resource_test.rc)
if(TARGET winsim_resource_test)
  winsim_resources(winsim_resource_test ${RSRC_DATA}/resource_test.rc)
  winsim_resources(winsim_resource_test ${RSRC_DATA}/resource_extra.rc)
  add_dependencies(winsim_resource_test winsim_resource_test_dll)
  target_include_directories(winsim_resource_test PRIVATE ${RSRC_DATA})
  target_compile_definitions(winsim_resource_test PRIVATE
    RSRCTEST_DLL="$<TARGET_FILE:winsim_resource_test_dll>" RSRC_DATA_DIR="${RSRC_DATA}"
    WINSIM_LIBRARY="$<TARGET_FILE:winsim>")
endif()
if(TARGET winsim_resource_compiler_test)
  add_dependencies(winsim_resource_compiler_test winsim-rc)
  target_compile_definitions(winsim_resource_compiler_test PRIVATE WINSIM_RC="$<TARGET_FILE:winsim-rc>")
endif()
