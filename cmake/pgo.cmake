# pgo.cmake - the training step of the profile-guided build, run at build
# time by "cmake -P" (see VANTLE_PGO in CMakeLists.txt):
#   1. builds an instrumented vantle from the same sources and options in
#      GEN_DIR,
#   2. runs it on the console bench and a short perft (pgo-train.sh),
#   3. leaves the profile in PROFILE_DIR, where the optimised build reads it,
#      with the hash of the sources and options it belongs to.
# A profile of other sources or options is discarded and trained anew. When
# any step fails, the profile is emptied and the optimised build goes on
# without one (a message says so): the program is the same, only slower.
#
# Variables: SOURCE_DIR GEN_DIR PROFILE_DIR MODE (gcc or clang) PROFDATA
# GENERATOR STAMP SETTINGS (a file setting CONFIG_ARGS, the -D options of
# the instrumented build, and HASH_INPUT, what else the profile depends on)
cmake_minimum_required(VERSION 3.16)
include(${SETTINGS})

# The training run shapes the profile as much as the sources do.
file(GLOB sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/cmake/pgo-train.sh
                  ${SOURCE_DIR}/cmake/pgo.cmake)
list(SORT sources)
set(text "${HASH_INPUT}")
foreach(f ${sources})
  file(SHA256 ${f} h)
  string(APPEND text "\n${f} ${h}")
endforeach()
string(SHA256 hash "${text}")

set(hash_file ${PROFILE_DIR}/sources.sha256)
if(EXISTS ${hash_file})
  file(READ ${hash_file} old_hash)
  string(STRIP "${old_hash}" old_hash)
  if(old_hash STREQUAL hash)
    message(STATUS "Vantle: the profile in ${PROFILE_DIR} is up to date")
    file(TOUCH ${STAMP})
    return()
  endif()
  message(STATUS "Vantle: the profile in ${PROFILE_DIR} is of other sources or options: discarded, training anew")
endif()

# Nothing of an older profile may survive a failure below.
file(REMOVE_RECURSE ${PROFILE_DIR})
file(MAKE_DIRECTORY ${PROFILE_DIR})

function(give_up why)
  message(WARNING "Vantle: ${why}; building without a profile (plain optimised build)")
  # The emptied profile belongs to these sources: no retraining until they change.
  file(REMOVE_RECURSE ${PROFILE_DIR})
  file(MAKE_DIRECTORY ${PROFILE_DIR})
  if(MODE STREQUAL "clang")
    # clang needs a profile file to read: an empty one.
    file(WRITE ${PROFILE_DIR}/empty.proftext "# no counts\n")
    execute_process(COMMAND ${PROFDATA} merge ${PROFILE_DIR}/empty.proftext -output=${PROFILE_DIR}/vantle.profdata
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "Vantle: llvm-profdata cannot write even an empty profile; configure with -DVANTLE_PGO=OFF")
    endif()
  endif()
  file(WRITE ${hash_file} "${hash}\n")
  file(WRITE ${PROFILE_DIR}/status "none: ${why}\n")
  file(TOUCH ${STAMP})
endfunction()

# The outer build's make must not hand its job server to the inner one.
unset(ENV{MAKEFLAGS})
unset(ENV{MFLAGS})
unset(ENV{MAKELEVEL})
# Its parallel jobs: VANTLE_JOBS from the environment (as tests/run_all.sh
# and the README's build line use it), else every logical processor.
if("$ENV{VANTLE_JOBS}" MATCHES "^[1-9][0-9]*$")
  set(ncpu $ENV{VANTLE_JOBS})
else()
  cmake_host_system_information(RESULT ncpu QUERY NUMBER_OF_LOGICAL_CORES)
endif()

message(STATUS "Vantle: building the instrumented program in ${GEN_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${GEN_DIR} -G ${GENERATOR} ${CONFIG_ARGS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message("${out}")
  give_up("the instrumented build could not be configured")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${GEN_DIR} --target vantle --parallel ${ncpu}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message("${out}")
  give_up("the instrumented build failed")
  return()
endif()

# Counts of an earlier training run would add up with this one's.
file(GLOB_RECURSE old_counts ${GEN_DIR}/*.gcda ${GEN_DIR}/*.profraw)
if(old_counts)
  file(REMOVE ${old_counts})
endif()
message(STATUS "Vantle: training the instrumented program (bench and perft)")
if(MODE STREQUAL "clang")
  set(ENV{LLVM_PROFILE_FILE} ${GEN_DIR}/profraw/vantle-%p.profraw)
endif()
execute_process(COMMAND sh ${SOURCE_DIR}/cmake/pgo-train.sh ${GEN_DIR}/vantle
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 1800)
if(NOT rc EQUAL 0)
  message("${out}")
  give_up("the training run failed")
  return()
endif()

if(MODE STREQUAL "clang")
  file(GLOB raw ${GEN_DIR}/profraw/*.profraw)
  if(NOT raw)
    give_up("the training run left no profile")
    return()
  endif()
  execute_process(COMMAND ${PROFDATA} merge -output=${PROFILE_DIR}/vantle.profdata ${raw}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message("${out}")
    give_up("llvm-profdata could not merge the profile")
    return()
  endif()
else()
  # gcc wrote the counts straight into PROFILE_DIR (-fprofile-generate=DIR),
  # named by the object files' paths below their build folder.
  file(GLOB counts ${PROFILE_DIR}/*.gcda)
  if(NOT counts)
    give_up("the training run left no profile")
    return()
  endif()
endif()
file(WRITE ${hash_file} "${hash}\n")
file(WRITE ${PROFILE_DIR}/status "trained\n")
file(TOUCH ${STAMP})
message(STATUS "Vantle: profile ready in ${PROFILE_DIR}")
