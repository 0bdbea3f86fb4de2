# Instrumented builds for finding memory and threading faults; CI builds neither. Use a build
# directory of its own for each, since every target (the libraries too) compiles differently:
#
#   -DVTL_SANITIZE=address     AddressSanitizer (with LeakSanitizer) on every target
#   -DVTL_SANITIZE=thread      ThreadSanitizer on every target
#   -DVTL_SANITIZE=address,undefined   any comma list of address, undefined, thread, leak
#   -DVTL_BUILD_FUZZERS=ON     with clang: libFuzzer programs (fuzz/); the libraries they test get
#                              coverage feedback and AddressSanitizer and UndefinedBehaviorSanitizer
#                              checks, not only the harness (scripts/fuzz.sh sets this up)
#
# fuzz/lsan-suppressions.txt and fuzz/tsan-suppressions.txt list what system libraries leak or seem
# to race (they are not instrumented); scripts/fuzz.sh passes the first to the fuzzers.
set(VTL_SANITIZE "" CACHE STRING "Sanitizers for every target: address, thread, undefined (comma list) or empty")
option(VTL_BUILD_FUZZERS "Build libFuzzer programs (clang only), the code under test instrumented" OFF)

set(VTL_FUZZ_INSTRUMENTED OFF)
set(vtl_sanitizers "")
if(VTL_SANITIZE)
  string(REPLACE "," ";" vtl_sanitizers "${VTL_SANITIZE}")
  foreach(s ${vtl_sanitizers})
    if(NOT s MATCHES "^(address|thread|undefined|leak)$")
      message(FATAL_ERROR "VTL_SANITIZE: unknown sanitizer '${s}' (address, thread, undefined, leak)")
    endif()
  endforeach()
  if("thread" IN_LIST vtl_sanitizers AND ("address" IN_LIST vtl_sanitizers OR "leak" IN_LIST vtl_sanitizers))
    message(FATAL_ERROR "VTL_SANITIZE: thread cannot be combined with address or leak")
  endif()
endif()

if(VTL_BUILD_FUZZERS)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(VTL_FUZZ_INSTRUMENTED ON)
    if(NOT vtl_sanitizers)
      set(vtl_sanitizers address undefined)
    endif()
  else()
    message(WARNING "VTL_BUILD_FUZZERS needs clang (CC=clang CXX=clang++); only the corpus replay is built")
  endif()
endif()

if(vtl_sanitizers)
  list(JOIN vtl_sanitizers "," vtl_sanitize_list)
  # Readable reports: frame pointers and line tables; -O1 keeps the runs fast enough.
  set(vtl_sanitize_compile -fsanitize=${vtl_sanitize_list} -fno-omit-frame-pointer -g1)
  if("undefined" IN_LIST vtl_sanitizers)
    # Every finding stops the run (a fuzzer must see it); calls through casted function pointers
    # are how Qt's signal machinery works, so that check is left out.
    list(APPEND vtl_sanitize_compile -fno-sanitize-recover=undefined)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      list(APPEND vtl_sanitize_compile -fno-sanitize=function)
    endif()
  endif()
  if(VTL_FUZZ_INSTRUMENTED)
    # Coverage feedback in every library; the fuzz programs link libFuzzer itself (fuzz/).
    list(APPEND vtl_sanitize_compile -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${vtl_sanitize_compile})
  add_link_options(-fsanitize=${vtl_sanitize_list})
  message(STATUS "Sanitizers on every target: ${vtl_sanitize_list}")
endif()
