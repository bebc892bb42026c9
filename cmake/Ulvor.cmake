# Project-wide build helpers: warnings, sanitizers, tests, benchmarks and fuzzers.
include_guard(GLOBAL)

find_program(ULVOR_CCACHE ccache)
if(ULVOR_CCACHE)
  # Paths relative to the tree and no build folder in the hash, so that another checkout of
  # the tree (a fresh clone) shares the cache.
  # The four builds together hold far more than ccache's default 5 GB; with room for all of
  # them a later run of scripts/test.sh compiles only what changed.
  set(ulvor_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=24G ${ULVOR_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${ulvor_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ulvor_launcher})
endif()

find_package(Threads REQUIRED)

if(ULVOR_SANITIZE)
  # Each test program of a sanitizer build starts through this script, which keeps the
  # reports of every test (and of the programs it starts) in a folder of their own when
  # scripts/test.sh asks for it.
  set(ULVOR_SANITIZER_LOGS ${CMAKE_CURRENT_LIST_DIR}/sanitizer-logs.sh)
  add_compile_options(-fsanitize=${ULVOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ULVOR_SANITIZE})
endif()
if(ULVOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ULVOR_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Our own code compiles warning-free; third-party headers come in as system headers.
function(ulvor_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wnon-virtual-dtor -Werror)
endfunction()

# ulvor_add_library(NAME [SHARED|STATIC|INTERFACE] SOURCES ... [LIBS ...] [PUBLIC_LIBS ...])
# Headers live in <folder>/include and are public.
function(ulvor_add_library name)
  cmake_parse_arguments(A "SHARED;STATIC;INTERFACE" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${A_PUBLIC_LIBS} ${A_LIBS})
    return()
  endif()
  if(A_STATIC)
    add_library(${name} STATIC ${A_SOURCES})
  else()
    add_library(${name} SHARED ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_LIBS} PUBLIC ${A_PUBLIC_LIBS} Threads::Threads)
  ulvor_defaults(${name})
endfunction()

# The tests that listen on the local servers' fixed ports (ulvor_fixed_ports) run each in a
# network and mount namespace of its own where one may be made (root): there no other test
# holds the ports or root's single-instance marks, so CTest runs them side by side. The
# program platform/sim builds for it (ulvor-private-network) is put before the test's own
# emulator of those programs alone; elsewhere they take turns on their ports.
if(ULVOR_BUILD_TESTS)
  execute_process(COMMAND unshare --net --mount true RESULT_VARIABLE ulvor_unshare_result OUTPUT_QUIET ERROR_QUIET)
  if(ulvor_unshare_result EQUAL 0)
    set(ULVOR_PRIVATE_NETWORK ON)
  else()
    set(ULVOR_PRIVATE_NETWORK OFF)
  endif()
  set(ULVOR_PRIVATE_NETWORK_PROGRAM ${CMAKE_BINARY_DIR}/bin/ulvor-private-network)
  set(ULVOR_PRIVATE_NETWORK_PROCESSORS 3)
endif()
# The emulator's first word for a test program: the namespace program when the program's
# ULVOR_PRIVATE_NETWORK property is set (after the program is made), else nothing.
function(ulvor_private_network_prefix name out)
  set(${out} "$<$<BOOL:$<TARGET_PROPERTY:${name},ULVOR_PRIVATE_NETWORK>>:${ULVOR_PRIVATE_NETWORK_PROGRAM}>" PARENT_SCOPE)
endfunction()

# ulvor_add_gtest(NAME SOURCES ... LIBS ...): one test program, each case its own CTest test.
# A case's CTest name is its Google Test name (Suite.Test/name, Suite.Test/0 for a table's
# row without a name, Suite.Test<0> for a typed suite's first type), never the parameter or
# type the listing prints beside it: that holds spaces, and a dump of a parameter's bytes
# holds its pointers, different in every run (scripts/check-test-names.sh).
function(ulvor_add_gtest name)
  if(NOT ULVOR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${A_SOURCES})
  # Every test program has the tests' temporary folder (platform/sim/temp_folder.h).
  target_link_libraries(${name} PRIVATE ${A_LIBS} PlatformTempFolder GTest::gmock GTest::gtest_main Threads::Threads)
  ulvor_defaults(${name})
  ulvor_private_network_prefix(${name} emulator)
  if(ULVOR_SANITIZE)
    list(APPEND emulator ${ULVOR_SANITIZER_LOGS})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_TYPES NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "ULVOR_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# umockdev is required: the real udev, hidraw, usbfs and discovery code is tested (and
# discovery measured) on its testbeds.
if(ULVOR_BUILD_TESTS OR ULVOR_BUILD_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ULVOR_UMOCKDEV REQUIRED GLOBAL IMPORTED_TARGET umockdev-1.0)
  find_program(ULVOR_UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)
  if(ULVOR_SANITIZE MATCHES "thread")
    # The compiler's own ThreadSanitizer runtime, the one the programs link.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                    OUTPUT_VARIABLE ULVOR_TSAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${ULVOR_TSAN_RUNTIME}" ULVOR_TSAN_RUNTIME)
    if(NOT EXISTS "${ULVOR_TSAN_RUNTIME}")
      message(FATAL_ERROR "ThreadSanitizer's runtime not found (libtsan.so)")
    endif()
    # platform/sim's library that names each process's report file (sanitizer-logs.sh).
    set(ULVOR_SANITIZER_REPORT_PATH_DIR ${CMAKE_BINARY_DIR}/lib)
    set(ULVOR_SANITIZER_REPORT_PATH_LIB ${ULVOR_SANITIZER_REPORT_PATH_DIR}/libPlatformSimSanitizerReportPath.so)
  endif()
endif()

# ulvor_add_umockdev_test(NAME SOURCES ... LIBS ...): a test program whose every case runs
# under umockdev-wrapper (each its own CTest test, skips counted as skips). The program
# fails, saying why, when umockdev's preload library is not active.
function(ulvor_add_umockdev_test name)
  if(NOT ULVOR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} PlatformTempFolder PlatformSimUmockdevMain PkgConfig::ULVOR_UMOCKDEV GTest::gmock
                                        GTest::gtest Threads::Threads)
  ulvor_defaults(${name})
  # Under AddressSanitizer the preload library comes before the sanitizer runtime; that
  # order is harmless there. Listing the cases runs under the wrapper too, so the variable is
  # set for it as well.
  set(options "verify_asan_link_order=0:detect_leaks=1:abort_on_error=1")
  ulvor_private_network_prefix(${name} emulator)
  list(APPEND emulator /usr/bin/env ASAN_OPTIONS=${options})
  if(ULVOR_SANITIZE)
    list(APPEND emulator ${ULVOR_SANITIZER_LOGS} --umockdev)
  endif()
  if(ULVOR_SANITIZE MATCHES "thread")
    # ThreadSanitizer's runtime is loaded first, so that the preload library's own opens,
    # closes and reads pass through its interceptors like every other call: else a
    # descriptor number the preload library closed and the code under test reopened reads
    # as a race. Last comes the library that names the report files. The programs the test
    # starts inherit the list.
    list(APPEND emulator
         /usr/bin/env LD_PRELOAD=${ULVOR_TSAN_RUNTIME}:libumockdev-preload.so.0:${ULVOR_SANITIZER_REPORT_PATH_LIB})
    add_dependencies(${name} PlatformSimSanitizerReportPath)
  else()
    list(APPEND emulator ${ULVOR_UMOCKDEV_WRAPPER})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_TYPES NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "ULVOR_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# ulvor_fixed_ports(TARGET PORTS ... [TESTS REGEX]): the tests of TARGET (those whose names
# match REGEX, else all; or a benchmark's smoke run bench.TARGET) listen on these fixed ports
# of the machine. Where namespaces may be made, every test of TARGET runs in one of its own
# (ULVOR_PRIVATE_NETWORK above) and waits for no other; else, and for a benchmark, CTest runs
# no two tests that share one of the ports at the same time, so a test never spends its time
# limit waiting for another's port; the tests' own file locks (FixedPortLock) still order them
# against other builds' runs on the same machine. The web call-control ports 41081-41088 are
# taken together.
function(ulvor_fixed_ports target)
  cmake_parse_arguments(A "" "TESTS" "PORTS" ${ARGN})
  set(locks "")
  foreach(port IN LISTS A_PORTS)
    list(APPEND locks "ulvor-port-${port}")
  endforeach()
  if(TEST bench.${target})
    set_tests_properties(bench.${target} PROPERTIES RESOURCE_LOCK "${locks}")
    return()
  endif()
  if(NOT TARGET ${target} OR NOT ULVOR_BUILD_TESTS)
    return()
  endif()
  # The program's cases are listed when the tests run (gtest_discover_tests, PRE_TEST), into
  # the variable <target>_TESTS; this file runs after that listing.
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_fixed_ports.cmake)
  if(ULVOR_PRIVATE_NETWORK)
    # Side by side, each such test counts for the agent or host it runs beside it and for the
    # simulation that answers them, so that a full run doesn't start one per core at once.
    set_target_properties(${target} PROPERTIES ULVOR_PRIVATE_NETWORK ON)
    add_dependencies(${target} ulvor-private-network)
    set(property "PROCESSORS ${ULVOR_PRIVATE_NETWORK_PROCESSORS}")
  else()
    set(property "RESOURCE_LOCK \"${locks}\"")
  endif()
  file(WRITE ${file} "foreach(t IN LISTS ${target}_TESTS)\n"
                     "  if(\"\${t}\" MATCHES [==[${A_TESTS}]==])\n"
                     "    set_tests_properties(\"\${t}\" PROPERTIES ${property})\n"
                     "  endif()\n"
                     "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# ulvor_add_benchmark(NAME [OWN_MAIN] SOURCES ... LIBS ... [SMOKE_ARGS ...]): a Google Benchmark program under
# bench/. Its main is the shared one (bench/support), which exits non-zero when a benchmark's
# flow failed; a program with a main of its own (OWN_MAIN) runs through ulvor::bench::runBenchmarks.
# Normal builds also register a short smoke run so that CI notices a benchmark that breaks;
# SMOKE_ARGS are the program's own arguments that keep that run short.
function(ulvor_add_benchmark name)
  cmake_parse_arguments(A "OWN_MAIN" "" "SOURCES;LIBS;SMOKE_ARGS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  if(NOT A_OWN_MAIN)
    target_link_libraries(${name} PRIVATE BenchMain)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} BenchSupport PlatformTempFolder benchmark::benchmark Threads::Threads)
  ulvor_defaults(${name})
  if(ULVOR_BUILD_TESTS AND NOT ULVOR_SANITIZE)
    add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.01 ${A_SMOKE_ARGS})
    set_tests_properties(bench.${name} PROPERTIES LABELS bench)
  endif()
endfunction()

# ulvor_add_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer target; seeds in fuzz/corpus/NAME.
function(ulvor_add_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/support)
  ulvor_defaults(${name})
  set_property(GLOBAL APPEND PROPERTY ULVOR_FUZZERS ${name})
endfunction()

# The test-support libraries (scripted, recording and simulated forms, test peers and
# executors): every library whose sources all lie in a test folder (test/, testsupport/,
# scripted/, standins/, peer/, bench/, platform/sim/), and those marked ULVOR_TEST_SUPPORT.
# A double that takes the place of a shipped library names it in ULVOR_STANDS_IN_FOR.
# Written to <build>/test-support.txt, one line a library: its files, a tab, the files
# of what it stands in for; scripts/check-symbols.sh reads it.
function(ulvor_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    ulvor_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(ulvor_target_files target out)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "OBJECT_LIBRARY")
    set(${out} "$<JOIN:$<TARGET_OBJECTS:${target}>, >" PARENT_SCOPE)
  else()
    set(${out} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
  endif()
endfunction()

function(ulvor_write_test_support_list)
  ulvor_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      continue()
    endif()
    get_target_property(marked ${t} ULVOR_TEST_SUPPORT)
    if(NOT marked)
      get_target_property(dir ${t} SOURCE_DIR)
      get_target_property(sources ${t} SOURCES)
      set(marked FALSE)
      foreach(s IN LISTS sources)
        if(s MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE)
        cmake_path(RELATIVE_PATH s BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
        if(NOT s MATCHES "(^|/)(test|testsupport|scripted|standins|peer)/" AND NOT s MATCHES "^(bench|platform/sim)/")
          set(marked FALSE)
          break()
        endif()
        set(marked TRUE)
      endforeach()
    endif()
    if(NOT marked)
      continue()
    endif()
    ulvor_target_files(${t} files)
    set(replaced "")
    get_target_property(standsInFor ${t} ULVOR_STANDS_IN_FOR)
    if(standsInFor)
      ulvor_target_files(${standsInFor} replaced)
    endif()
    string(APPEND lines "${files}\t${replaced}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-support.txt CONTENT "${lines}")
endfunction()
