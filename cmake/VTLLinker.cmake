# Every test, fuzz and bench program links all the static libraries and Qt; GNU ld spends seconds on
# each, mold (or lld) a fraction. The fastest one present is used unless the linker is chosen
# already (-fuse-ld in CMAKE_EXE_LINKER_FLAGS) or VTL_LINKER names one.
set(VTL_LINKER "auto" CACHE STRING "Linker for the programs: auto, mold, lld or default")
set_property(CACHE VTL_LINKER PROPERTY STRINGS auto mold lld default)

if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-fuse-ld=" AND NOT VTL_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  if(VTL_LINKER STREQUAL "auto")
    set(candidates mold lld)
  else()
    set(candidates ${VTL_LINKER})
  endif()
  foreach(linker ${candidates})
    string(TOUPPER ${linker} upper)
    check_linker_flag(CXX "-fuse-ld=${linker}" VTL_HAVE_LINKER_${upper})
    if(VTL_HAVE_LINKER_${upper})
      add_link_options("-fuse-ld=${linker}")
      message(STATUS "Linking with ${linker}")
      break()
    endif()
  endforeach()
endif()
