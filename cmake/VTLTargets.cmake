# One static library per src folder, one test program per tests folder, one program per bench file.
# Sources are globbed so that adding a file never needs an edit of a shared CMakeLists.
#
# Build cost: parsing the Qt headers costs several seconds per translation unit while the code of
# one of our files costs a fraction of a second, so the .cpp files of each target are compiled in
# batches (unity builds): a generated file includes a handful of them. A change to one file
# recompiles its batch only. The batch files include the sources by relative paths so that they
# read the same in every checkout (ccache hits across work trees).

option(VTL_UNITY_BUILD "Compile the .cpp files of each target in batches" ON)
# 16 files a batch cost an eighth less CPU time than 8 (the inline code of the Qt and standard
# headers each batch instantiates is compiled once for more files), for a longer recompile of one batch.
set(VTL_UNITY_BATCH_SIZE 16 CACHE STRING "Most .cpp files in one batch of a unity build")
# The common headers are precompiled once per kind of code, not per target: the libraries and
# programs share one precompiled header, the test code (which adds gtest and is optimised less)
# another. Parsing them costs 3 to 4 s per translation unit, a third of a clean build, while
# reading the precompiled file costs well under a second. A precompiled header of each target's
# own cost more than it saved (most targets compile only a few batches). ccache does not cache
# compiles that read a precompiled header, so with a compiler launcher the headers are
# force-included instead, which gives every source the same declarations.
if(CMAKE_CXX_COMPILER_LAUNCHER OR CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(vtl_pch_default OFF)
else()
  set(vtl_pch_default ON)
endif()
option(VTL_PRECOMPILED_HEADERS
       "Precompile the common headers once for the libraries and once for the tests (otherwise force-include them)"
       ${vtl_pch_default})

set(VTL_PCH_HEADER ${CMAKE_SOURCE_DIR}/cmake/VTLPrecompiled.h)
if(VTL_PRECOMPILED_HEADERS)
  # Some libraries' flags bring -pthread (it defines _REENTRANT, which the system headers read):
  # every target takes it, so that all of them can read the same precompiled header.
  add_compile_options(-pthread)
endif()
set_property(GLOBAL PROPERTY VTL_LIBRARIES "")

# vtl_common_headers(<target> LIBRARY|TEST): gives the target's C++ sources the common headers:
# VTLPrecompiled.h, and gtest for TEST code. With VTL_PRECOMPILED_HEADERS the target reuses the
# precompiled header of its kind (vtl_pch_library or vtl_pch_test); it must then be compiled with
# the same optimisation and macros as that target, or GCC ignores the file (-Winvalid-pch says so)
# and parses the headers again.
function(vtl_common_headers target kind)
  set(headers ${VTL_PCH_HEADER})
  if(kind STREQUAL "TEST")
    list(APPEND headers gtest/gtest.h)
  endif()
  if(NOT VTL_PRECOMPILED_HEADERS)
    foreach(h ${headers})
      target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${h}>")
    endforeach()
    return()
  endif()
  string(TOLOWER ${kind} kind)
  if(NOT TARGET vtl_pch_${kind})
    # The host: one empty source, compiled as its consumers are.
    set(unit ${CMAKE_BINARY_DIR}/vtl_pch_${kind}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "// The translation unit the precompiled common headers are built for.\n")
    add_library(vtl_pch_${kind} STATIC ${unit})
    set_target_properties(vtl_pch_${kind} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(vtl_pch_${kind} PRIVATE Qt5::Core Qt5::Gui Threads::Threads)
    set(list "")
    foreach(h ${headers})
      if(IS_ABSOLUTE ${h})
        list(APPEND list "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
      else()
        list(APPEND list "$<$<COMPILE_LANGUAGE:CXX>:<${h}>>")
      endif()
    endforeach()
    target_precompile_headers(vtl_pch_${kind} PRIVATE ${list})
    if(kind STREQUAL "test")
      target_link_libraries(vtl_pch_${kind} PRIVATE GTest::gtest)
      vtl_test_code_optimization(vtl_pch_${kind})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM vtl_pch_${kind})
endfunction()

# vtl_unity_batches(<out-var> <dir> <size> <sources...>): writes the batch files for the sources
# into <dir> and returns them. The sources are spread evenly over as few batches of at most <size>
# files as will do, in name order. A source with its own compile definitions or options,
# or with SKIP_UNITY_BUILD_INCLUSION set, is left to compile alone (returned unchanged): set such
# properties before vtl_add_library / vtl_add_test, which read them when they make the batches.
# Each entry may carry a prologue and an epilogue through the source properties
# VTL_UNITY_PROLOGUE / VTL_UNITY_EPILOGUE (used by the fuzz replay to rename entry points).
function(vtl_unity_batches out dir size)
  set(batchable "")
  set(alone "")
  foreach(s ${ARGN})
    if(NOT s MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(skip ${s} SKIP_UNITY_BUILD_INCLUSION)
    get_property(defs SOURCE ${s} PROPERTY COMPILE_DEFINITIONS SET)
    get_property(opts SOURCE ${s} PROPERTY COMPILE_OPTIONS SET)
    get_property(flags SOURCE ${s} PROPERTY COMPILE_FLAGS SET)
    if(skip OR defs OR opts OR flags)
      list(APPEND alone ${s})
    else()
      list(APPEND batchable ${s})
    endif()
  endforeach()
  list(LENGTH batchable n)
  if(n EQUAL 0)
    set(${out} ${alone} PARENT_SCOPE)
    return()
  endif()
  list(SORT batchable)
  math(EXPR batches "(${n} + ${size} - 1) / ${size}")
  set(result ${alone})
  set(index 0)
  set(batch 0)
  set(content "")
  foreach(s ${batchable})
    file(RELATIVE_PATH rel ${dir} ${s})
    get_source_file_property(pro ${s} VTL_UNITY_PROLOGUE)
    get_source_file_property(epi ${s} VTL_UNITY_EPILOGUE)
    if(pro)
      string(APPEND content "${pro}\n")
    endif()
    string(APPEND content "#include \"${rel}\"\n")
    if(epi)
      string(APPEND content "${epi}\n")
    endif()
    math(EXPR index "${index} + 1")
    # Batch b ends after file (b + 1) * n / batches: the batches differ in size by one at most.
    math(EXPR end "(${batch} + 1) * ${n} / ${batches}")
    if(index EQUAL end)
      set(file ${dir}/batch_${batch}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "// Generated by cmake/VTLTargets.cmake.\n${content}" @ONLY)
      list(APPEND result ${file})
      set(content "")
      math(EXPR batch "${batch} + 1")
    endif()
  endforeach()
  # Batches left over from an earlier configure with more files would otherwise linger.
  file(GLOB stale ${dir}/batch_*.cpp)
  foreach(f ${stale})
    if(NOT f IN_LIST result)
      file(REMOVE ${f})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Adds the globbed sources to a target: every .cpp file through its batch (the files themselves
# stay listed, as headers only, so editors and automoc still see them).
function(vtl_target_sources target)
  set(compiled ${ARGN})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  list(LENGTH compiled n)
  if(NOT VTL_UNITY_BUILD OR VTL_UNITY_BATCH_SIZE LESS 2 OR n LESS 2)
    target_sources(${target} PRIVATE ${ARGN})
    return()
  endif()
  vtl_unity_batches(units ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches ${VTL_UNITY_BATCH_SIZE}
                    ${compiled})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A test fixture in an anonymous namespace is fine; GCC only warns because its file is included.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(s ${compiled})
    if(NOT s IN_LIST units)
      set_source_files_properties(${s} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${ARGN} ${units})
endfunction()

# Test code (the test programs and the fuzz replay, not the libraries they test) is not optimised:
# a test batch compiles in about a quarter less time than at -O1 and half the time of -O2, for the
# same checks, while the code under test stays at -O2.
set(VTL_TEST_CODE_OPTIMIZATION "-O0" CACHE STRING "Optimisation of test code in optimised builds")
function(vtl_test_code_optimization target)
  if(VTL_TEST_CODE_OPTIMIZATION)
    target_compile_options(${target} PRIVATE
                           "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${VTL_TEST_CODE_OPTIMIZATION}>")
  endif()
endfunction()

# vtl_add_library(<folder> [DEPS targets...])  -> target vtl_<folder>
function(vtl_add_library folder)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|c|h|qrc)$")
  set(compiled ${srcs})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT compiled)
    # A folder without code yet still provides its include path and dependencies.
    add_library(vtl_${folder} INTERFACE)
    target_include_directories(vtl_${folder} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(vtl_${folder} INTERFACE ${A_DEPS})
    set_property(GLOBAL APPEND PROPERTY VTL_LIBRARIES vtl_${folder})
    return()
  endif()
  add_library(vtl_${folder} STATIC)
  vtl_target_sources(vtl_${folder} ${srcs})
  target_include_directories(vtl_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(vtl_${folder} PUBLIC ${A_DEPS})
  vtl_common_headers(vtl_${folder} LIBRARY)
  set_property(GLOBAL APPEND PROPERTY VTL_LIBRARIES vtl_${folder})
endfunction()

# vtl_add_test(<folder> [DEPS targets...])  -> program vtl_test_<folder>, one CTest entry
function(vtl_add_test folder)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(vtl_test_${folder})
  vtl_target_sources(vtl_test_${folder} ${srcs})
  target_link_libraries(vtl_test_${folder} PRIVATE vtl_testmain ${A_DEPS}
                        GTest::gtest GTest::gmock Qt5::Test)
  vtl_common_headers(vtl_test_${folder} TEST)
  vtl_test_code_optimization(vtl_test_${folder})
  add_test(NAME ${folder} COMMAND vtl_test_${folder})
  set_tests_properties(${folder} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endfunction()

# bench/<name>.cpp -> program vtl_bench_<name>; built with everything, never run by the tests.
function(vtl_add_benchmarks)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(b ${benches})
    get_filename_component(name ${b} NAME_WE)
    add_executable(vtl_bench_${name} ${b})
    target_link_libraries(vtl_bench_${name} PRIVATE vtl_all)
    if(TARGET benchmark::benchmark)
      target_link_libraries(vtl_bench_${name} PRIVATE benchmark::benchmark)
    endif()
    target_compile_definitions(vtl_bench_${name} PRIVATE VTL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_include_directories(vtl_bench_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    vtl_common_headers(vtl_bench_${name} LIBRARY)
  endforeach()
endfunction()
