# Reads packaging/changelog (Debian changelog format) for the AppStream data
# and the manual page:
#
#   norvane_changelog_releases(CHANGELOG RELEASES_VAR MAN_DATE_VAR)
#
# RELEASES_VAR: one AppStream <release> element per version, newest first,
# dated by the newest entry of that version, its description the entries'
# items as a list (entries that share a version are merged, newest first).
# MAN_DATE_VAR: the newest entry's date as "15 Dec 2026".
#
# The text is walked line by line with string(FIND), never as a CMake list,
# so that ";" or "[" in an item cannot split or join lines.

function(_norvane_xml_text in out_var)
  string(REPLACE "&" "&amp;" t "${in}")
  string(REPLACE "<" "&lt;" t "${t}")
  string(REPLACE ">" "&gt;" t "${t}")
  set(${out_var} "${t}" PARENT_SCOPE)
endfunction()

function(norvane_changelog_releases changelog releases_var man_date_var)
  file(READ "${changelog}" text)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(count 0)        # releases (distinct versions) so far
  set(version "")     # version of the entry being read
  set(item "")        # item being read, its lines joined
  set(items "")       # <li> elements of the entry being read
  set(man_date "")
  set(line_number 0)
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" eol)
    if(eol EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${eol} line)
      math(EXPR next "${eol} + 1")
      string(SUBSTRING "${text}" ${next} -1 text)
    endif()
    math(EXPR line_number "${line_number} + 1")
    set(where "${changelog}:${line_number}")

    # An item ends at the next item, a blank line or the trailer.
    if(NOT item STREQUAL "" AND NOT line MATCHES "^    [^ ]")
      _norvane_xml_text("${item}" item)
      string(APPEND items "          <li>${item}</li>\n")
      set(item "")
    endif()

    if(line MATCHES "^norvane \\(([^) ]+)\\) ")
      if(NOT version STREQUAL "")
        message(FATAL_ERROR "${where}: the entry for ${version} above has no trailer line")
      endif()
      set(version "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  \\* (.+)$")
      set(item "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^    ([^ ].*)$")
      if(item STREQUAL "")
        message(FATAL_ERROR "${where}: a continuation line outside an item")
      endif()
      string(APPEND item " ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ -- ")
      if(NOT line MATCHES "^ -- [^<]+<[^>]+>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        message(FATAL_ERROR "${where}: a trailer line without a date like \"Tue, 15 Dec 2026\"")
      endif()
      set(day "${CMAKE_MATCH_1}")
      set(month_name "${CMAKE_MATCH_2}")
      set(year "${CMAKE_MATCH_3}")
      list(FIND months "${month_name}" month)
      if(version STREQUAL "" OR month EQUAL -1 OR items STREQUAL "")
        message(FATAL_ERROR "${where}: a trailer line without an entry, items or a valid month")
      endif()
      if(man_date STREQUAL "")
        set(man_date "${day} ${month_name} ${year}")
      endif()
      math(EXPR month "${month} + 1")
      string(LENGTH "${day}" day_digits)
      if(day_digits EQUAL 1)
        set(day "0${day}")
      endif()
      if(month LESS 10)
        set(month "0${month}")
      endif()
      # Entries that share a version make one release.
      set(index -1)
      foreach(i RANGE ${count})
        if(i LESS count AND "${release_${i}_version}" STREQUAL "${version}")
          set(index ${i})
        endif()
      endforeach()
      if(index EQUAL -1)
        set(index ${count})
        math(EXPR count "${count} + 1")
        set(release_${index}_version "${version}")
        set(release_${index}_date "${year}-${month}-${day}")
        set(release_${index}_items "")
      endif()
      string(APPEND release_${index}_items "${items}")
      set(version "")
      set(items "")
    elseif(NOT line MATCHES "^[ \t]*$")
      message(FATAL_ERROR "${where}: not a line of a Debian changelog: ${line}")
    endif()
  endwhile()
  if(NOT version STREQUAL "" OR count EQUAL 0)
    message(FATAL_ERROR "${changelog}: no complete entry, or the last one has no trailer line")
  endif()

  set(releases "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(APPEND releases
      "    <release version=\"${release_${i}_version}\" date=\"${release_${i}_date}\">\n"
      "      <description>\n"
      "        <ul>\n"
      "${release_${i}_items}"
      "        </ul>\n"
      "      </description>\n"
      "    </release>\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" releases "${releases}")
  set(${releases_var} "${releases}" PARENT_SCOPE)
  set(${man_date_var} "${man_date}" PARENT_SCOPE)
endfunction()
