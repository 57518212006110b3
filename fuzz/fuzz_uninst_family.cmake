# The uninstaller's INF, configuration-file and WININIT.INI line readers.
target_link_libraries(fuzz_uninst_family PRIVATE zqr4wun_core)
