# One static library per src folder, one test program per tests folder, one program per bench file.
# Sources are globbed so that adding a file never needs an edit of a shared CMakeLists.

set(VTL_PCH_HEADER ${CMAKE_SOURCE_DIR}/cmake/VTLPrecompiled.h)
set_property(GLOBAL PROPERTY VTL_LIBRARIES "")

# The common headers are precompiled; with CMAKE_DISABLE_PRECOMPILE_HEADERS (cached developer
# builds, where ccache shares objects between checkouts) they are force-included instead, so
# the sources compile the same either way.
function(vtl_common_headers target)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    foreach(h ${ARGN})
      target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${h}>")
    endforeach()
  else()
    set(headers "")
    foreach(h ${ARGN})
      if(IS_ABSOLUTE ${h})
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
      else()
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${h}>>")
      endif()
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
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
  add_library(vtl_${folder} STATIC ${srcs})
  target_include_directories(vtl_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(vtl_${folder} PUBLIC ${A_DEPS})
  vtl_common_headers(vtl_${folder} ${VTL_PCH_HEADER})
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
  add_executable(vtl_test_${folder} ${srcs})
  target_link_libraries(vtl_test_${folder} PRIVATE vtl_testmain ${A_DEPS}
                        GTest::gtest GTest::gmock Qt5::Test)
  vtl_common_headers(vtl_test_${folder} ${VTL_PCH_HEADER} gtest/gtest.h)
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
  endforeach()
endfunction()
