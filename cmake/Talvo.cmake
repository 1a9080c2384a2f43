# Build-time settings shared by the libraries and the test programs. Unity builds compile a
# target's sources in batches (one translation unit per batch), so the headers and the inline
# functions they share are compiled once per batch instead of once per file; TALVO_UNITY=OFF
# compiles file by file, which rebuilds less after editing one file.
set(TALVO_LIBRARY_UNITY_BATCH 16 CACHE STRING "Sources per unity batch in the libraries")
set(TALVO_TEST_UNITY_BATCH 12 CACHE STRING "Sources per unity batch in the test programs")
# The test programs' own sources at -O0 in the sanitizer builds (the libraries they test keep the
# build's level): a test body is one long function of assertions, each of which gtest expands into
# temporaries that the sanitizers instrument, and optimising that code cost more than twice what
# compiling it does; the work the tests wait for runs in the libraries, which stay optimised.
set(TALVO_TEST_OPT -O0 CACHE STRING
    "Optimisation of the test programs' own sources in the sanitizer builds (empty: the build type's)")

option(TALVO_TEST_UBSAN_FULL "Every undefined-behaviour check also on the test programs' own sources" OFF)

include(${CMAKE_CURRENT_LIST_DIR}/UnitySkips.cmake)

# Standard headers most sources use, precompiled once per target.
set(TALVO_PCH_STD <algorithm> <atomic> <cstdint> <cstring> <functional> <map> <memory> <mutex>
    <string> <string_view> <vector>)

# talvo_unity(<target> <batch size> <sources>...)
# Turns on the unity build of the target (unless it is in TALVO_UNITY_SKIP_TARGETS); the sources
# listed in TALVO_UNITY_SKIP (cmake/UnitySkips.cmake, with the reasons) are compiled on their own.
function(talvo_unity target batch)
  if(NOT TALVO_UNITY OR target IN_LIST TALVO_UNITY_SKIP_TARGETS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel IN_LIST TALVO_UNITY_SKIP)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# talvo_library(<target> DIR <folder> [DEPS <targets>...])
# One static library per folder: every .cpp below the folder (and not in a folder that is its own
# target, listed in EXCLUDE) is a source. Headers sit beside the sources and are included by path
# from the repository root.
# The C++ file made at build time from a folder of resource sources (tools/rescomp.py).
# ART names a folder of SVG pictures: each is rendered on its own (once per grid size) into the
# build folder, so a changed picture renders again alone, and the compiler reads the renderings.
function(talvo_resources src out comment)
  cmake_parse_arguments(ARG "" "ART" "" ${ARGN})
  file(GLOB inputs CONFIGURE_DEPENDS ${src}/*.txt)
  set(art_args)
  if(ARG_ART)
    find_program(TALVO_RSVG_CONVERT rsvg-convert REQUIRED)
    get_filename_component(art_out ${out} DIRECTORY)
    set(art_out ${art_out}/art)
    file(GLOB pictures CONFIGURE_DEPENDS ${ARG_ART}/*.svg)
    foreach(svg ${pictures})
      get_filename_component(name ${svg} NAME_WE)
      add_custom_command(OUTPUT ${art_out}/${name}.png ${art_out}/${name}@2.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${art_out}
        COMMAND ${TALVO_RSVG_CONVERT} -z 1 -f png -o ${art_out}/${name}.png ${svg}
        COMMAND ${TALVO_RSVG_CONVERT} -z 2 -f png -o ${art_out}/${name}@2.png ${svg}
        DEPENDS ${svg} COMMENT "Rendering picture ${name}" VERBATIM)
      list(APPEND inputs ${art_out}/${name}.png ${art_out}/${name}@2.png)
    endforeach()
    set(art_args ${art_out})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/rescomp.py ${src} ${out} ${art_args}
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/tools/rescomp.py
    COMMENT "${comment}" VERBATIM)
endfunction()

# SHARED: a shared object in every build, for a layer of which the program and the modules it
# loads must have one copy.
function(talvo_library target)
  cmake_parse_arguments(ARG "SHARED" "DIR" "DEPS;EXCLUDE;SYSTEM_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ARG_DIR}/*.cpp")
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${ARG_DIR}/${ex}/")
  endforeach()
  if(sources)
    if(TALVO_SHARED_LIBS OR ARG_SHARED)
      add_library(${target} SHARED ${sources})
    else()
      add_library(${target} STATIC ${sources})
    endif()
    # Every shipping library with objects goes whole into the link check (tests/CMakeLists.txt).
    set_property(GLOBAL APPEND PROPERTY TALVO_SHIPPING_LIBRARIES ${target})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
    talvo_unity(${target} ${TALVO_LIBRARY_UNITY_BATCH} ${sources})
    if(TALVO_PCH)
      target_precompile_headers(${target} PRIVATE ${TALVO_PCH_STD})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
  endif()
endfunction()

# The test programs the ThreadSanitizer configuration builds and runs: the engines' own.
set(TALVO_TSAN_TESTS seqengine_tests audio_engine_tests audio_engine_root_tests audio_engine_rt_tests
    audio_engine_join_tests app_audio_tests app_audio_rt_tests
    audio_devset_tests model_tests audio_files_tests audio_graph_tests audio_graph_rt_tests audio_mixer_rt_tests
    audio_bus_rt_tests audio_sched_rt_tests audio_streams_tests audio_streams_rt_tests audio_clips_rt_tests
    automation_tests midiplugins_tests automation_rt_tests)
list(APPEND TALVO_TSAN_TESTS audio_tracks_tests audio_tracks_rt_tests)
list(APPEND TALVO_TSAN_TESTS live_input_tests)
list(APPEND TALVO_TSAN_TESTS platform_asio_tests audio_asio_tests)
list(APPEND TALVO_TSAN_TESTS audio_dxframework_tests)
list(APPEND TALVO_TSAN_TESTS ui_dirmenu_tests)
list(APPEND TALVO_TSAN_TESTS audio_tracks_graph_tests audio_tracks_graph_rt_tests)
list(APPEND TALVO_TSAN_TESTS audio_asio_engine_tests)
list(APPEND TALVO_TSAN_TESTS audio_record_tests audio_record_rt_tests)
list(APPEND TALVO_TSAN_TESTS audio_engine_record_tests)
list(APPEND TALVO_TSAN_TESTS audio_ks_engine_tests)
list(APPEND TALVO_TSAN_TESTS audio_synth_graph_tests)
# Effects bins are edited while another thread plays them.
list(APPEND TALVO_TSAN_TESTS audio_fx_tests audio_fx_rt_tests)
# The media graphs stream from threads of their own.
list(APPEND TALVO_TSAN_TESTS audio_mediagraph_tests platform_dshow_tests)
# Events, waits and handles are used from every thread; MIDI and wave calls race opens and closes.
list(APPEND TALVO_TSAN_TESTS platform_win_tests platform_mm_tests)
# The console's meter tick runs on the schedule thread beside the UI thread's meter swaps.
list(APPEND TALVO_TSAN_TESTS app_console_rt_tests)

# talvo_test_sources_options(<target>): how a test program's own sources are compiled in the
# sanitizer builds; every test program, the user-interface ones too, takes these.
function(talvo_test_sources_options target)
  if(TALVO_SANITIZE AND TALVO_TEST_OPT)
    target_compile_options(${target} PRIVATE ${TALVO_TEST_OPT})
  endif()
  if(TALVO_SANITIZE AND NOT TALVO_TSAN AND NOT TALVO_TEST_UBSAN_FULL)
    # On the test programs' own sources the dynamic-type, null and alignment checks cost a third of
    # their compile time (every gtest temporary and fixture call is checked); the libraries keep
    # every check, the tests keep the others, and AddressSanitizer still stops a null access.
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr,null,alignment)
  endif()
endfunction()

# talvo_test(<target> DIR <tests folder> DEPS <targets>... [LIBS <libraries>...]
#            [RUNTIME <targets>...] [SHARDS <n>] [X11 <gtest filter>] [ALONE <tests>...]
#            [EXCLUDE <subfolders with a program of their own>...])
# One GoogleTest program per library. ctest runs the whole program as one entry, or as n entries
# that each run a share of its tests (gtest sharding) so a long program uses several cores; the
# entries carry the library's name as their label (ctest -L model). Each test runs with TALVO_HOME
# in a fresh temporary folder (set by the test main) so nothing touches the user's settings.
# RUNTIME names targets the program loads at run time; X11 adds an entry that runs the tests the
# filter picks on a virtual X server (scripts/xvfb-test), skipped where there is none. ALONE names
# tests (Suite.Name) that leave the process in a state the others cannot share (a table filled
# to its limit): each runs in an entry of its own, the other entries leave them out.
function(talvo_test target)
  cmake_parse_arguments(ARG "" "DIR;SHARDS;X11" "DEPS;LIBS;RUNTIME;ALONE;EXCLUDE" ${ARGN})
  if(TALVO_TSAN AND NOT target IN_LIST TALVO_TSAN_TESTS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ARG_DIR}/*.cpp")
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${ARG_DIR}/${ex}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} ${ARG_LIBS} talvo_testmain GTest::gtest)
  talvo_test_sources_options(${target})
  # GoogleMock only for a program one of whose sources uses it.
  foreach(src ${sources})
    file(STRINGS ${src} uses_gmock REGEX "^#include <gmock/" LIMIT_COUNT 1)
    if(uses_gmock)
      target_link_libraries(${target} PRIVATE GTest::gmock)
      break()
    endif()
  endforeach()
  target_compile_definitions(${target} PRIVATE TALVO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  if(ARG_RUNTIME)
    add_dependencies(${target} ${ARG_RUNTIME})
  endif()
  talvo_unity(${target} ${TALVO_TEST_UNITY_BATCH} ${sources})
  if(TALVO_UNITY)
    # A batch includes the test sources, so g++ takes their anonymous-namespace fixtures for a
    # header's and warns about the tests derived from them; compiled alone they are fine.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(TALVO_PCH)
    set(pch <gtest/gtest.h> ${TALVO_PCH_STD})
    foreach(src ${sources})
      file(STRINGS ${src} uses_gmock REGEX "^#include <gmock/" LIMIT_COUNT 1)
      if(uses_gmock)
        list(PREPEND pch <gmock/gmock.h>)
        break()
      endif()
    endforeach()
    target_precompile_headers(${target} PRIVATE ${pch})
  endif()

  string(REGEX REPLACE "_tests$" "" label ${target})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set(entries)
  if(ARG_SHARDS EQUAL 1)
    add_test(NAME ${target} COMMAND ${target})
    list(APPEND entries ${target})
  else()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      math(EXPR n "${i} + 1")
      set(name ${target}_${n}of${ARG_SHARDS})
      add_test(NAME ${name} COMMAND ${target})
      set_tests_properties(${name} PROPERTIES COST ${ARG_SHARDS}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
      list(APPEND entries ${name})
    endforeach()
  endif()
  set_tests_properties(${entries} PROPERTIES LABELS ${label} TIMEOUT 900)
  if(ARG_ALONE)
    # Appended to a GTEST_FILTER the caller may have set (no negative part of its own).
    list(JOIN ARG_ALONE ":" alone)
    set_tests_properties(${entries} PROPERTIES ENVIRONMENT_MODIFICATION "GTEST_FILTER=string_append:-${alone}")
    foreach(test ${ARG_ALONE})
      add_test(NAME ${target}.${test} COMMAND ${target} --gtest_filter=${test})
      set_tests_properties(${target}.${test} PROPERTIES LABELS ${label} TIMEOUT 900)
    endforeach()
  endif()
  if(ARG_X11)
    set(name ${label}_x11)
    add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/xvfb-test
             $<TARGET_FILE:${target}> --gtest_filter=${ARG_X11})
    # Each entry has a virtual server of its own (scripts/xvfb-test), so these run beside the
    # others; their waits are on conditions, so a loaded machine only makes them slower.
    set_tests_properties(${name} PROPERTIES LABELS "${label};x11" SKIP_RETURN_CODE 77 TIMEOUT 300)
  endif()
endfunction()
