include(${CMAKE_CURRENT_LIST_DIR}/gdi_engine.cmake)
zqr4w_fuzz_gdi_engine(fuzz_icon_resource)
