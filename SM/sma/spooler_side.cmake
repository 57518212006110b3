# The spooler side of the status manager over winsim's kernel calls (included by
# CMakeLists.txt once they exist). sm_core holds every part but the exports, so the tests run
# the internals in their own process; the library needs modules, heap and files as well.
set(SM_CORE_SOURCES sm_globals.cpp sm_status_copy.cpp sm_printers.cpp sm_ports.cpp
  sm_removal.cpp sm_contexts.cpp sm_slot_write.cpp sm_delivery.cpp sm_requests.cpp
  sm_device_requests.cpp sm_rpc_server.cpp)
macro(sm_pick have real standin)
  if(${have})
    list(APPEND SM_CORE_SOURCES ${real})
  else()
    list(APPEND SM_CORE_SOURCES ${standin})
  endif()
endmacro()
sm_pick(SM_HAVE_MODULES sm_extmon.cpp sm_extmon_none.cpp)
sm_pick(SM_HAVE_FILES sm_slot_io.cpp sm_slot_io_none.cpp)
sm_pick(SM_HAVE_SOCKETS sm_addresses.cpp sm_addresses_none.cpp)
sm_pick(SM_HAVE_SPOOLER sm_spooler.cpp sm_spooler_none.cpp)
if(SM_HAVE_WINDOWS)
  list(APPEND SM_CORE_SOURCES sm_window_calls.cpp sm_window.cpp)
else()
  list(APPEND SM_CORE_SOURCES sm_window_calls_none.cpp)
endif()
add_library(sm_core OBJECT ${SM_CORE_SOURCES})
target_link_libraries(sm_core PUBLIC sm_logic)

if(SM_HAVE_MODULES AND SM_HAVE_HEAP AND SM_HAVE_FILES)
  winsim_dll(zqr4w_sma "ZQR4WSMA.DLL" sm_entry.cpp)
  target_link_libraries(zqr4w_sma PRIVATE sm_core sm_logic)
else()
  message(STATUS "ZQR4WSMA.DLL waits for winsim's module, heap and file calls")
endif()
