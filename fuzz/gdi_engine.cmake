# Under libFuzzer the drawing engine's bitmap, object-table and PNG code is compiled into a
# GDI fuzz target, so its branches are covered (the rest comes from libwinsim).
function(zqr4w_fuzz_gdi_engine target)
  if(ZQR4W_FUZZ)
    find_package(PNG REQUIRED)
    target_sources(${target} PRIVATE
      ${CMAKE_SOURCE_DIR}/winsim/runtime/gdi/bitmap.cpp
      ${CMAKE_SOURCE_DIR}/winsim/runtime/gdi/core.cpp
      ${CMAKE_SOURCE_DIR}/winsim/runtime/gdi/png.cpp)
    target_link_libraries(${target} PRIVATE PNG::PNG)
  endif()
endfunction()
