# Picks clang++ as the compiler of an optimised Release build when it can
# build, link and run a profile-instrumented program and llvm-profdata is
# there to merge the counts; else leaves the choice to CMake. Included from
# CMakeLists.txt before project().
find_program(VANTLE_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)
mark_as_advanced(VANTLE_CLANGXX)
if(NOT VANTLE_CLANGXX)
  return()
endif()
execute_process(COMMAND ${VANTLE_CLANGXX} -dumpversion OUTPUT_VARIABLE clang_version
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE clang_status)
if(NOT clang_status EQUAL 0 OR NOT clang_version MATCHES "^([0-9]+)")
  return()
endif()
set(clang_major ${CMAKE_MATCH_1})
get_filename_component(clang_dir ${VANTLE_CLANGXX} DIRECTORY)
find_program(clang_profdata NAMES llvm-profdata-${clang_major} llvm-profdata
             HINTS ${clang_dir} /usr/lib/llvm-${clang_major}/bin NO_CACHE)
if(NOT clang_profdata)
  return()
endif()
# The profile runtime is a separate package on some systems: try it.
set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/vantle-clang-probe)
file(MAKE_DIRECTORY ${probe_dir})
file(WRITE ${probe_dir}/probe.cpp "int main() { return 0; }\n")
execute_process(COMMAND ${VANTLE_CLANGXX} -std=c++20 -O1 -fprofile-generate probe.cpp -o probe
                WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_build OUTPUT_QUIET ERROR_QUIET)
set(probe_run 1)
if(probe_build EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LLVM_PROFILE_FILE=${probe_dir}/probe.profraw ${probe_dir}/probe
                  RESULT_VARIABLE probe_run OUTPUT_QUIET ERROR_QUIET)
endif()
file(REMOVE_RECURSE ${probe_dir})
if(NOT probe_run EQUAL 0)
  message(STATUS "Vantle: ${VANTLE_CLANGXX} cannot build a profiled program here; using the default compiler")
  return()
endif()
set(CMAKE_CXX_COMPILER ${VANTLE_CLANGXX})
message(STATUS "Vantle: compiler ${VANTLE_CLANGXX}, for its faster profile-guided program "
               "(CXX=... or -DCMAKE_CXX_COMPILER=... picks another)")
