# What the include rules' scripts share (cmake/check_tag_families.cmake,
# cmake/check_stand_alone.cmake): reading a file's includes, and how a rule answers.

# The names a file includes in double quotes, as written, into `out`.
function(ts_quoted_includes path out)
  file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  set(included "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    list(APPEND included "${name}")
  endforeach()
  set(${out} "${included}" PARENT_SCOPE)
endfunction()

# The repository path the include of `included` by the file `file` (both as the repository
# names them, under `root`) lands on: relative to the file's folder when such a file is
# there, else as written from the repository root.
function(ts_include_landing root file included out)
  get_filename_component(dir "${file}" DIRECTORY)
  set(landed "${included}")
  if(EXISTS ${root}/${dir}/${included})
    get_filename_component(landed "${dir}/${included}" ABSOLUTE BASE_DIR ${root})
    file(RELATIVE_PATH landed ${root} ${landed})
  endif()
  set(${out} "${landed}" PARENT_SCOPE)
endfunction()

# A rule's own test: the breaks it found in its fixture (`found`) are exactly the ones the
# fixture holds (`expected`, sorted); `rule` names it in the message.
function(ts_expect_fixture_breaks rule found expected)
  list(SORT found)
  if(NOT found STREQUAL expected)
    string(REPLACE ";" "\n  " found "${found}")
    string(REPLACE ";" "\n  " expected "${expected}")
    message(FATAL_ERROR "the rule found:\n  ${found}\nin the fixture, which holds:\n  ${expected}")
  endif()
  message(STATUS "${rule}: the rule finds each break of the fixture and nothing else")
endfunction()

# Fails with every break, one a line, and their count; `what` names the rule.
function(ts_fail_on_breaks breaks what)
  if(breaks)
    foreach(b IN LISTS breaks)
      message("${b}")
    endforeach()
    list(LENGTH breaks count)
    message(FATAL_ERROR "${count} breaks of ${what} (above)")
  endif()
endfunction()
