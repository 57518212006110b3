# Helpers that give every module of a simulated machine its Windows file name.

# winsim_dll(<target> <WINDOWS NAME> <sources>...): a shared library named e.g. "ZQR4WSMA.DLL".
function(winsim_dll target winname)
  add_library(${target} SHARED ${ARGN})
  get_filename_component(base ${winname} NAME_WE)
  get_filename_component(ext ${winname} EXT)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${base} SUFFIX ${ext}
    CXX_VISIBILITY_PRESET default)
  target_link_libraries(${target} PRIVATE winsim)
  # A DLL must not lean on symbols of whoever loads it: unresolved names fail the link.
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# winsim_exe(<target> <WINDOWS NAME> <sources>...): a program named e.g. "ZQR4WSWA.EXE".
# Programs with WinMain link winsim_main, which provides the Linux main().
function(winsim_exe target winname)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${winname} SUFFIX ""
    ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE winsim winsim_main)
endfunction()

# winsim_gtest(<target> <sources>...): a GoogleTest executable registered with CTest.
function(winsim_gtest target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZQR4W_BIN_DIR=${ZQR4W_BIN_DIR};ZQR4W_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# The resource compiler's winsim_resources(<target> <script.rc> ...).
include(${CMAKE_SOURCE_DIR}/winsim/rc/WinsimRc.cmake OPTIONAL)

# winsim_declares(<var> "header.h:Call"...): ON when winsim/api/<header> declares every Call, for
# a deliverable that waits for calls still being added to winsim.
function(winsim_declares var)
  set(ready ON)
  foreach(pair ${ARGN})
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 header)
    list(GET parts 1 call)
    file(READ ${PROJECT_SOURCE_DIR}/winsim/include/winsim/api/${header} text)
    string(FIND "${text}" " WINAPI ${call}(" at)
    if(at EQUAL -1)
      set(ready OFF)
      message(STATUS "${var}: waits for ${call} in winsim/api/${header}")
    endif()
  endforeach()
  set(${var} ${ready} PARENT_SCOPE)
endfunction()
