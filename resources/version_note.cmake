# norvane_version_note(<target> VERSION <a.b.c.d> [FILE_TYPE <n>])
#
# Puts the version into the target's file as an ELF note, the record that
# norvane::version reads back (platform/version_info.h).  FILE_TYPE is 1 for an
# application (the default), 2 for a library.
set(NORVANE_VERSION_NOTE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version_note.cpp.in)

function(norvane_version_note target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "VERSION;FILE_TYPE" "")
  if(NOT ARG_VERSION)
    message(FATAL_ERROR "norvane_version_note(${target}): VERSION is required")
  endif()
  if(NOT DEFINED ARG_FILE_TYPE)
    set(ARG_FILE_TYPE 1)
  endif()

  string(REPLACE "." ";" parts "${ARG_VERSION}")
  list(APPEND parts 0 0 0 0)
  list(SUBLIST parts 0 4 parts)
  foreach(p IN LISTS parts)
    if(NOT p MATCHES "^[0-9]+$" OR p GREATER 65535)
      message(FATAL_ERROR "norvane_version_note(${target}): bad version ${ARG_VERSION}")
    endif()
  endforeach()
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  list(GET parts 3 build)
  math(EXPR NOTE_VERSION_MS "(${major} << 16) | ${minor}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR NOTE_VERSION_LS "(${patch} << 16) | ${build}" OUTPUT_FORMAT HEXADECIMAL)
  set(NOTE_FILE_TYPE ${ARG_FILE_TYPE})
  set(NOTE_TARGET ${target})

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.cpp)
  configure_file(${NORVANE_VERSION_NOTE_TEMPLATE} ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform)
endfunction()
