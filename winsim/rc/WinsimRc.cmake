# winsim_resources(<target> <script.rc> [INCLUDE_DIRS dir...] [DEFINES name[=value]...])
#
# Compiles a resource script with winsim-rc when the build runs and adds the generated source,
# which holds the compiled resources in the module's "winsim_rsrc" section, to <target>. The
# script is recompiled when it, a file it includes, or a bitmap, icon or data file it names
# changes (winsim-rc writes a dependency file). Relative names are taken from the current
# source folder; the script's own folder is always searched first for included and named files.
function(winsim_resources target script)
  cmake_parse_arguments(PARSE_ARGV 2 RC "" "" "INCLUDE_DIRS;DEFINES")
  get_filename_component(script_path ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(stem ${script_path} NAME_WE)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/winsim_rc/${target})
  set(output ${out_dir}/${stem}_rc.cpp)
  set(args)
  foreach(dir ${RC_INCLUDE_DIRS})
    get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND args -I ${abs})
  endforeach()
  foreach(def ${RC_DEFINES})
    list(APPEND args -D ${def})
  endforeach()
  file(MAKE_DIRECTORY ${out_dir})
  add_custom_command(
    OUTPUT ${output}
    COMMAND winsim-rc ${args} --depfile ${output}.d -o ${output} ${script_path}
    MAIN_DEPENDENCY ${script_path}
    DEPENDS winsim-rc
    DEPFILE ${output}.d
    COMMENT "Compiling resources ${stem}.rc for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
