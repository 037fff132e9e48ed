# Included at the end of project() by the sanitizer and fuzz presets: builds
# everything with clang's sanitizers named in ROUTELUME_SANITIZE, halting on
# the first report. The executables and the modules they load (the plug-in,
# the menu substitute) must share one runtime, either
# - "shared" (the asan preset): the shared runtime, found by rpath; or
# - "static" (tsan, whose shared runtime crashes at start on this system, and
#   fuzz, where libFuzzer must come before a shared runtime): the executables
#   link the static one and export it, and the modules (linked with
#   --no-undefined) are let leave its symbols to them. The static runtime
#   brings its own operator new, as does the tests' heap counter: the first
#   one linked is taken, and the tsan test preset leaves out the two tests
#   that count allocations.
if(ROUTELUME_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ROUTELUME_SANITIZE needs clang (the presets name clang++-14)")
  endif()
  set(ROUTELUME_SANITIZER_RUNTIME "shared" CACHE STRING "shared or static sanitizer runtime")
  set(sanitize_flags "-fsanitize=${ROUTELUME_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer")
  string(APPEND CMAKE_C_FLAGS " ${sanitize_flags}")
  string(APPEND CMAKE_CXX_FLAGS " ${sanitize_flags}")
  # The plug-in and the simulator at -O1, as the sanitizers' makers advise: the
  # drives run several times faster than unoptimised and every check holds.
  # tests/ goes back to -O0 for its own code (see tests/CMakeLists.txt).
  add_compile_options(-O1)
  string(REPLACE ",fuzzer-no-link" "" link_sanitizers "${ROUTELUME_SANITIZE}")
  add_link_options("-fsanitize=${link_sanitizers}")
  if(ROUTELUME_SANITIZER_RUNTIME STREQUAL "static")
    # After every option of the link line: the last of -z defs / -z undefs counts.
    string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -Wl,-z,undefs -Wl,--allow-multiple-definition")
  else()
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-runtime-dir
                    OUTPUT_VARIABLE sanitizer_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libsan "LINKER:-rpath,${sanitizer_runtime_dir}")
  endif()
endif()
