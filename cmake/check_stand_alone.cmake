# The programs that stand alone, beside the library layering:
#   cmake -DSOURCE_DIR=<repository> -DMAP=<build>/layering_map.cmake -DPROGRAMS=tsstart
#         -P cmake/check_stand_alone.cmake
#   cmake -DFIXTURE=<empty folder> -P cmake/check_stand_alone.cmake   (the rule's own test)
#
# A program that stands alone (tsstart, the service manager's starter, runs set-user-id root)
# links only libraries of its own, and they link nothing at all: no other library of the
# project, no system library. Its files (the program's and its libraries' sources, and the
# header beside each source) include, in double quotes, only each other: no other header of
# the project, not even one of the folder they live in (platform/system_calls.h would bring
# the platform's system call table, which the program does not link). The programs are named
# by their targets and their files come from the build's map (cmake/Layering.cmake), so the
# rule holds wherever the files move.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/rule_checks.cmake)

# Every break of the rule for the program target `program`, one text each, into `out`; the
# map's variables (TS_LAYERING_*) are set.
function(stand_alone_breaks root program out)
  set(breaks "")
  if(NOT program IN_LIST TS_LAYERING_TARGETS OR NOT TS_LAYERING_${program}_KIND STREQUAL "program")
    set(${out} "${program}: no program of the build has this name" PARENT_SCOPE)
    return()
  endif()
  set(libraries "")
  foreach(item IN LISTS TS_LAYERING_${program}_LINK_ITEMS)
    if(item IN_LIST TS_LAYERING_TARGETS AND TS_LAYERING_${item}_KIND STREQUAL "library")
      list(APPEND libraries ${item})
    else()
      list(APPEND breaks "${program}: links ${item}: it stands alone and links only libraries of its own")
    endif()
  endforeach()
  foreach(library IN LISTS libraries)
    foreach(item IN LISTS TS_LAYERING_${library}_LINK_ITEMS)
      list(APPEND breaks "${library}: links ${item}: a library of ${program}, which stands alone, links nothing")
    endforeach()
  endforeach()
  # Its files: the sources, and the header beside each.
  set(files "")
  foreach(target IN ITEMS ${program} ${libraries})
    foreach(source IN LISTS TS_LAYERING_${target}_SOURCES)
      list(APPEND files ${source})
      string(REGEX REPLACE "\\.[^./]+$" ".h" header "${source}")
      if(NOT header STREQUAL source AND EXISTS ${root}/${header})
        list(APPEND files ${header})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(file IN LISTS files)
    ts_quoted_includes(${root}/${file} includes)
    foreach(included IN LISTS includes)
      ts_include_landing(${root} "${file}" "${included}" landed)
      if(NOT landed IN_LIST files)
        list(APPEND breaks "${file}: #include \"${included}\": ${program} stands alone: its files include only each other")
      endif()
    endforeach()
  endforeach()
  set(${out} "${breaks}" PARENT_SCOPE)
endfunction()

if(FIXTURE)
  # A small tree and map: one program that keeps the rule but for the includes planted in
  # it, one that breaks it by its links, and a name that is no program.
  file(REMOVE_RECURSE ${FIXTURE})
  file(WRITE ${FIXTURE}/programs/starter/starter_main.cpp
       "#include \"platform/starter.h\"\n#include <unistd.h>\n#include \"platform/ascii_text.h\"\n")
  file(WRITE ${FIXTURE}/platform/starter.h "#include <string>\n#include \"platform/win32_error.h\"\n")
  file(WRITE ${FIXTURE}/platform/starter.cpp
       "#include \"platform/starter.h\"\n#include \"starter.h\"\n#include <pwd.h>\n"
       "#include \"platform/system_calls.h\"\n#include \"system_calls.h\"\n")
  file(WRITE ${FIXTURE}/platform/system_calls.h "")
  file(WRITE ${FIXTURE}/programs/other/other_main.cpp "#include \"platform/other_starter.h\"\n")
  file(WRITE ${FIXTURE}/platform/other_starter.h "")
  file(WRITE ${FIXTURE}/platform/other_starter.cpp "#include \"other_starter.h\"\n")
  set(TS_LAYERING_TARGETS starter starter_lib other other_lib ts_platform)
  set(TS_LAYERING_starter_KIND program)
  set(TS_LAYERING_starter_SOURCES programs/starter/starter_main.cpp)
  set(TS_LAYERING_starter_LINK_ITEMS starter_lib)
  set(TS_LAYERING_starter_lib_KIND library)
  set(TS_LAYERING_starter_lib_SOURCES platform/starter.cpp)
  set(TS_LAYERING_starter_lib_LINK_ITEMS "")
  set(TS_LAYERING_other_KIND program)
  set(TS_LAYERING_other_SOURCES programs/other/other_main.cpp)
  set(TS_LAYERING_other_LINK_ITEMS other_lib pthread)
  set(TS_LAYERING_other_lib_KIND library)
  set(TS_LAYERING_other_lib_SOURCES platform/other_starter.cpp)
  set(TS_LAYERING_other_lib_LINK_ITEMS "ts_platform;m")
  set(TS_LAYERING_ts_platform_KIND library)
  set(found "")
  foreach(program IN ITEMS starter other ts_platform gone)
    stand_alone_breaks(${FIXTURE} ${program} breaks)
    list(APPEND found ${breaks})
  endforeach()
  set(alone "starter stands alone: its files include only each other")
  set(expected
      "gone: no program of the build has this name"
      "other: links pthread: it stands alone and links only libraries of its own"
      "other_lib: links m: a library of other, which stands alone, links nothing"
      "other_lib: links ts_platform: a library of other, which stands alone, links nothing"
      "platform/starter.cpp: #include \"platform/system_calls.h\": ${alone}"
      "platform/starter.cpp: #include \"system_calls.h\": ${alone}"
      "platform/starter.h: #include \"platform/win32_error.h\": ${alone}"
      "programs/starter/starter_main.cpp: #include \"platform/ascii_text.h\": ${alone}"
      "ts_platform: no program of the build has this name")
  ts_expect_fixture_breaks("Stand-alone programs" "${found}" "${expected}")
  return()
endif()

if(NOT SOURCE_DIR OR NOT MAP OR NOT PROGRAMS)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=... -DMAP=... -DPROGRAMS=... -P check_stand_alone.cmake")
endif()
include(${MAP})
set(all "")
foreach(program IN LISTS PROGRAMS)
  stand_alone_breaks(${SOURCE_DIR} ${program} breaks)
  list(APPEND all ${breaks})
endforeach()
ts_fail_on_breaks("${all}" "the stand-alone programs' rule")
string(REPLACE ";" ", " names "${PROGRAMS}")
message(STATUS "Stand-alone programs: ${names} link only libraries of their own, which link nothing, and "
               "their files include only each other")
