# Included at the end of project() by the sanitizer and fuzz presets: builds
# everything with clang's sanitizers named in ROUTELUME_SANITIZE, halting on
# the first report. The runtime is the shared one, so that the executables
# and the modules they load (the plug-in, the menu substitute, both linked
# with --no-undefined) share one runtime; the executables find it by rpath.
if(ROUTELUME_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ROUTELUME_SANITIZE needs clang (the presets name clang++-14)")
  endif()
  set(sanitize_flags "-fsanitize=${ROUTELUME_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer")
  string(APPEND CMAKE_C_FLAGS " ${sanitize_flags}")
  string(APPEND CMAKE_CXX_FLAGS " ${sanitize_flags}")
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-runtime-dir
                  OUTPUT_VARIABLE sanitizer_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_link_options("-fsanitize=${ROUTELUME_SANITIZE}" -shared-libsan "LINKER:-rpath,${sanitizer_runtime_dir}")
endif()
