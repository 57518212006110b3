# The user interface tests' program UIPROBE.EXE with its resources.
set(UI_DATA ${CMAKE_CURRENT_LIST_DIR})
winsim_exe(winsim_uiprobe "UIPROBE.EXE" ${UI_DATA}/uiprobe.cpp)
target_include_directories(winsim_uiprobe PRIVATE ${UI_DATA})
# Its texts are in the machine's code page, as a Japanese program's are. Clang knows no execution
# character set but UTF-8: its build (the fuzz preset, which runs no tests) keeps the texts so.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(winsim_uiprobe PRIVATE -fexec-charset=CP932)
endif()
winsim_resources(winsim_uiprobe ${UI_DATA}/uiprobe.rc INCLUDE_DIRS ${UI_DATA})
foreach(t winsim_ui_test winsim_ui_models_test winsim_paint_ui_test)  # paint_ui: pictures of the dialog
  if(TARGET ${t})
    add_dependencies(${t} winsim_uiprobe)
    target_include_directories(${t} PRIVATE ${UI_DATA})
  endif()
endforeach()
