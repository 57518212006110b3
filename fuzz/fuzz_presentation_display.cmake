# The display code of the presentation library, compiled into the target (without its
# resources: every text loads empty, which is one of the cases the library handles).
target_sources(fuzz_presentation_display PRIVATE
  ${CMAKE_SOURCE_DIR}/presentation/display.cpp
  ${CMAKE_SOURCE_DIR}/presentation/display_table.cpp
  ${CMAKE_SOURCE_DIR}/presentation/entry.cpp
  ${CMAKE_SOURCE_DIR}/presentation/ui_calls.cpp)
target_include_directories(fuzz_presentation_display PRIVATE ${CMAKE_SOURCE_DIR}/presentation)
