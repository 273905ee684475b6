# The leaf rule of the tag families and the layers below them, beside the library layering:
#   cmake -DSOURCE_DIR=<repository> -P cmake/check_tag_families.cmake
#   cmake -DFIXTURE=<empty folder> -P cmake/check_tag_families.cmake   (the rule's own test)
#
# Every folder under engine/templates/tags/ is one tag family. A family's files include
# their own folder, the template core (engine/templates/core/), the rest of the interpreter
# and lower layers, but no header of another family's folder and no header of the parser
# (interpreter/template_parser*.h): an action sees the parse as TagParse, and the page's own
# API (interpreter/template_page.h) is what it reaches the page by. No other file of the
# interpreter includes a family header at all: not the tag mechanism (the files directly in
# tags/: page_tags.h, tag_family.h, the dispatch), not the page, its parser, its scopes or
# its hosts. What families share is the core's; the page reaches a family only through the
# dispatch table. Below them, the core includes nothing of the interpreter outside core/
# (not the page, its scopes, its tags or the page kinds), and the page kinds (pages/) with
# the headers they stand on (template_services.h, file_lines.h, scopes/cookie_scope.h),
# which the template page and the families stand on, include only the core and each other:
# nothing of interpreter/, tags/ or the page's other scopes. The families come from the file
# tree, so a new family needs no edit here. Includes are read as the project writes them,
# from the repository root; one that names a file relative to its own folder counts by where
# it lands.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/rule_checks.cmake)

set(TEMPLATES engine/templates)
set(TAGS ${TEMPLATES}/tags)
set(CORE ${TEMPLATES}/core)
set(PAGES ${TEMPLATES}/pages)
# The page kinds' layer: pages/ and the three headers (with their sources) they stand on.
set(PAGE_KINDS "^(${PAGES}/|${TEMPLATES}/template_services\\.h$|${TEMPLATES}/file_lines\\.(h|cpp)$|${TEMPLATES}/scopes/cookie_scope\\.(h|cpp)$)")
# The parser's headers, which no family includes.
set(PARSER "^${TEMPLATES}/interpreter/template_parser[^/]*\\.h$")

# The family folder (under TAGS) that the repository path `path` lies in, or "".
function(family_of path out)
  set(${out} "" PARENT_SCOPE)
  if(path MATCHES "^${TAGS}/([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

# The repository path an include of the file `file` lands on inside the templates library,
# or "" for a header of another layer.
function(landing_of root file included out)
  set(${out} "" PARENT_SCOPE)
  ts_include_landing(${root} "${file}" "${included}" landed)
  if(landed MATCHES "^${TEMPLATES}/")
    set(${out} "${landed}" PARENT_SCOPE)
  endif()
endfunction()

# Every break of the rule in the tree at `root`, one text each, into `out`.
function(tag_family_breaks root out)
  set(breaks "")
  file(GLOB_RECURSE files RELATIVE ${root} LIST_DIRECTORIES false
       ${root}/${TEMPLATES}/*.h ${root}/${TEMPLATES}/*.cpp ${root}/${TEMPLATES}/*.def)
  foreach(file IN LISTS files)
    family_of("${file}" own)
    ts_quoted_includes(${root}/${file} includes)
    foreach(included IN LISTS includes)
      landing_of(${root} "${file}" "${included}" landed)
      if(landed STREQUAL "")
        continue()
      endif()
      if(file MATCHES "^${CORE}/")
        if(NOT landed MATCHES "^${CORE}/")
          list(APPEND breaks "${file}: #include \"${included}\": the core includes nothing of the page, its scopes, tags or pages (${landed})")
        endif()
        continue()
      endif()
      if(file MATCHES "${PAGE_KINDS}")
        if(NOT landed MATCHES "^${CORE}/" AND NOT landed MATCHES "${PAGE_KINDS}")
          list(APPEND breaks "${file}: #include \"${included}\": the page kinds include only the core and each other (${landed})")
        endif()
        continue()
      endif()
      if(NOT own STREQUAL "" AND landed MATCHES "${PARSER}")
        list(APPEND breaks "${file}: #include \"${included}\": the family ${own}/ includes the parser, which it sees as TagParse (${landed})")
        continue()
      endif()
      family_of("${landed}" target)
      if(target STREQUAL "" OR target STREQUAL own)
        continue()
      endif()
      if(own STREQUAL "" AND file MATCHES "^${TAGS}/")
        list(APPEND breaks "${file}: #include \"${included}\": the tag mechanism includes no family (${target}/)")
      elseif(own STREQUAL "")
        list(APPEND breaks "${file}: #include \"${included}\": only the family's own files include it (${target}/)")
      else()
        list(APPEND breaks "${file}: #include \"${included}\": the family ${own}/ includes the family ${target}/")
      endif()
    endforeach()
  endforeach()
  set(${out} "${breaks}" PARENT_SCOPE)
endfunction()

if(FIXTURE)
  # A small tree with one break of each kind and the includes the rule allows.
  file(REMOVE_RECURSE ${FIXTURE})
  set(allowed "#include \"engine/templates/core/query_results.h\"\n#include \"engine/templates/tags/page_tags.h\"\n")
  file(WRITE ${FIXTURE}/${TAGS}/loop/loop_tags.cpp
       "${allowed}#include \"engine/templates/tags/loop/loop_parts.h\"\n#include \"engine/templates/tags/if/if_parts.h\"\n")
  file(WRITE ${FIXTURE}/${TAGS}/loop/loop_parts.h "#include \"../query/query_parts.h\"\n#include \"loop_more.h\"\n")
  file(WRITE ${FIXTURE}/${TAGS}/if/if_parts.h "${allowed}")
  file(WRITE ${FIXTURE}/${TAGS}/query/query_parts.h "#include \"support/text_helpers.h\"\n")
  file(WRITE ${FIXTURE}/${TAGS}/page_tags.h "#include \"query/query_parts.h\"\n")
  file(WRITE ${FIXTURE}/${CORE}/query_results.h "#  include \"engine/templates/tags/if/if_parts.h\"\n")
  # The core reaching up to the page, its scopes, its tags and the page kinds, by either
  # spelling; a family reaching down to the page kinds is allowed.
  file(WRITE ${FIXTURE}/${TEMPLATES}/interpreter/template_page.h "#include \"engine/templates/pages/web_page.h\"\n")
  file(WRITE ${FIXTURE}/${CORE}/loop_stack.cpp
       "#include \"engine/templates/core/query_results.h\"\n#include \"loop_stack.h\"\n#include \"support/web_message.h\"\n"
       "#include \"engine/templates/scopes/page_scopes.h\"\n#include \"../interpreter/template_page.h\"\n")
  file(WRITE ${FIXTURE}/${CORE}/loop_stack.h
       "#include \"engine/templates/tags/page_tags.h\"\n#include \"engine/templates/pages/pooled_data_sources.h\"\n")
  file(WRITE ${FIXTURE}/${TAGS}/query/query_tags.cpp
       "${allowed}#include \"engine/templates/pages/insert_update.h\"\n#include \"engine/templates/interpreter/template_page.h\"\n")
  # The page kinds reaching up into a family and into the tag mechanism.
  file(WRITE ${FIXTURE}/${PAGES}/web_page.h "#include \"engine/templates/core/query_results.h\"\n")
  file(WRITE ${FIXTURE}/${PAGES}/insert_update.h "#include \"web_page.h\"\n")
  file(WRITE ${FIXTURE}/${PAGES}/inserter_page.h
       "#include \"engine/templates/pages/insert_update.h\"\n#include \"engine/templates/tags/insert/insert_update.h\"\n")
  file(WRITE ${FIXTURE}/${PAGES}/web_page.cpp
       "#include \"web_page.h\"\n#include \"../tags/page_tags.h\"\n#include \"engine/templates/interpreter/template_parser.h\"\n")
  # The page kinds and the headers they stand on reaching up into the interpreter, by either
  # spelling; the core and each other are theirs to include.
  file(WRITE ${FIXTURE}/${PAGES}/wdb_base_page.h
       "#include \"engine/templates/scopes/cookie_scope.h\"\n#include \"engine/templates/template_services.h\"\n"
       "#include \"engine/templates/file_lines.h\"\n#include \"engine/templates/scopes/page_scopes.h\"\n")
  file(WRITE ${FIXTURE}/${TEMPLATES}/scopes/cookie_scope.cpp
       "#include \"engine/templates/scopes/cookie_scope.h\"\n#include \"engine/templates/core/query_results.h\"\n"
       "#include \"engine/templates/interpreter/template_page.h\"\n")
  file(WRITE ${FIXTURE}/${TEMPLATES}/file_lines.cpp "#include \"file_lines.h\"\n#include \"interpreter/template_roots.h\"\n")
  file(WRITE ${FIXTURE}/${TEMPLATES}/interpreter/template_roots.h "")
  file(WRITE ${FIXTURE}/${TEMPLATES}/template_services.h "#include \"engine/templates/tags/tag_family.h\"\n")
  # A family reaching into the parser, by either spelling; the page's own API is its to
  # include, and the interpreter's hosts include the parser.
  file(WRITE ${FIXTURE}/${TAGS}/set/set_tags.cpp
       "${allowed}#include \"engine/templates/interpreter/template_page.h\"\n#include \"engine/templates/interpreter/template_parser.h\"\n")
  file(WRITE ${FIXTURE}/${TAGS}/include/include_tags.cpp "#include \"../../interpreter/template_parser_pool.h\"\n")
  file(WRITE ${FIXTURE}/${TEMPLATES}/interpreter/template_parser_pool.h "")
  file(WRITE ${FIXTURE}/${TEMPLATES}/interpreter/page_loop_host.cpp
       "#include \"engine/templates/interpreter/template_parser.h\"\n#include \"template_parser_pool.h\"\n")
  # The page, its parser and its scopes reaching into a family, by either spelling; the tag
  # mechanism they stand on is theirs to include.
  file(WRITE ${FIXTURE}/${TEMPLATES}/interpreter/template_run.cpp
       "#include \"engine/templates/tags/page_tags.h\"\n#include \"engine/templates/tags/reply/reply_engine.h\"\n")
  file(WRITE ${FIXTURE}/${TEMPLATES}/scopes/page_scopes.cpp "#include \"../tags/query/query_parts.h\"\n")
  file(WRITE ${FIXTURE}/${TEMPLATES}/interpreter/template_parser.cpp "#include \"engine/templates/tags/tag_family.h\"\n")
  tag_family_breaks(${FIXTURE} found)
  set(core "the core includes nothing of the page, its scopes, tags or pages")
  set(kinds "the page kinds include only the core and each other")
  set(parser "includes the parser, which it sees as TagParse")
  set(expected
      "${CORE}/loop_stack.cpp: #include \"../interpreter/template_page.h\": ${core} (${TEMPLATES}/interpreter/template_page.h)"
      "${CORE}/loop_stack.cpp: #include \"engine/templates/scopes/page_scopes.h\": ${core} (${TEMPLATES}/scopes/page_scopes.h)"
      "${CORE}/loop_stack.h: #include \"engine/templates/pages/pooled_data_sources.h\": ${core} (${PAGES}/pooled_data_sources.h)"
      "${CORE}/loop_stack.h: #include \"engine/templates/tags/page_tags.h\": ${core} (${TAGS}/page_tags.h)"
      "${CORE}/query_results.h: #include \"engine/templates/tags/if/if_parts.h\": ${core} (${TAGS}/if/if_parts.h)"
      "${TEMPLATES}/file_lines.cpp: #include \"interpreter/template_roots.h\": ${kinds} (${TEMPLATES}/interpreter/template_roots.h)"
      "${TEMPLATES}/interpreter/template_run.cpp: #include \"engine/templates/tags/reply/reply_engine.h\": only the family's own files include it (reply/)"
      "${PAGES}/inserter_page.h: #include \"engine/templates/tags/insert/insert_update.h\": ${kinds} (${TAGS}/insert/insert_update.h)"
      "${PAGES}/wdb_base_page.h: #include \"engine/templates/scopes/page_scopes.h\": ${kinds} (${TEMPLATES}/scopes/page_scopes.h)"
      "${PAGES}/web_page.cpp: #include \"../tags/page_tags.h\": ${kinds} (${TAGS}/page_tags.h)"
      "${PAGES}/web_page.cpp: #include \"engine/templates/interpreter/template_parser.h\": ${kinds} (${TEMPLATES}/interpreter/template_parser.h)"
      "${TEMPLATES}/scopes/cookie_scope.cpp: #include \"engine/templates/interpreter/template_page.h\": ${kinds} (${TEMPLATES}/interpreter/template_page.h)"
      "${TEMPLATES}/scopes/page_scopes.cpp: #include \"../tags/query/query_parts.h\": only the family's own files include it (query/)"
      "${TAGS}/include/include_tags.cpp: #include \"../../interpreter/template_parser_pool.h\": the family include/ ${parser} (${TEMPLATES}/interpreter/template_parser_pool.h)"
      "${TAGS}/loop/loop_parts.h: #include \"../query/query_parts.h\": the family loop/ includes the family query/"
      "${TAGS}/loop/loop_tags.cpp: #include \"engine/templates/tags/if/if_parts.h\": the family loop/ includes the family if/"
      "${TAGS}/page_tags.h: #include \"query/query_parts.h\": the tag mechanism includes no family (query/)"
      "${TAGS}/set/set_tags.cpp: #include \"engine/templates/interpreter/template_parser.h\": the family set/ ${parser} (${TEMPLATES}/interpreter/template_parser.h)"
      "${TEMPLATES}/template_services.h: #include \"engine/templates/tags/tag_family.h\": ${kinds} (${TAGS}/tag_family.h)")
  ts_expect_fixture_breaks("Tag families" "${found}" "${expected}")
  return()
endif()

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=... -P check_tag_families.cmake")
endif()
tag_family_breaks(${SOURCE_DIR} breaks)
ts_fail_on_breaks("${breaks}" "the tag families' leaf rule or of the layers below them")
file(GLOB families LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/${TAGS} ${SOURCE_DIR}/${TAGS}/*)
set(folders "")
foreach(f IN LISTS families)
  if(IS_DIRECTORY ${SOURCE_DIR}/${TAGS}/${f})
    list(APPEND folders ${f})
  endif()
endforeach()
list(LENGTH folders count)
message(STATUS "Tag families: ${count} families, each included by its own files alone and including no header "
               "of the parser; the core includes nothing above it, the page kinds only the core and each other")
