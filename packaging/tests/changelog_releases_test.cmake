# Test of changelog_releases.cmake, run by CTest:
#   cmake -DSOURCE_DIR=<packaging/> -DWORK_DIR=<a scratch directory> -P changelog_releases_test.cmake
#
# changelog-sample has the cases that matter: an item over two lines with
# characters that are special to XML (escaped) and to CMake lists (";", "[",
# which must neither split nor join lines), two entries of one version
# (merged, dated by the newer), a one-digit day. Then changelogs the function
# must refuse, each with the reason it gives.

include(${SOURCE_DIR}/changelog_releases.cmake)

norvane_changelog_releases(${SOURCE_DIR}/tests/changelog-sample releases man_date)
string(JOIN "\n" expected
  "    <release version=\"2.0\" date=\"2027-02-03\">"
  "      <description>"
  "        <ul>"
  "          <li>Fix a &lt;crash&gt; &amp; a [bracket; with semicolons]; continued [here.</li>"
  "          <li>Second item.</li>"
  "        </ul>"
  "      </description>"
  "    </release>"
  "    <release version=\"1.0\" date=\"2026-12-15\">"
  "      <description>"
  "        <ul>"
  "          <li>Later one.</li>"
  "          <li>Earlier one.</li>"
  "        </ul>"
  "      </description>"
  "    </release>")
if(NOT releases STREQUAL expected)
  message(FATAL_ERROR "releases:\n${releases}\nexpected:\n${expected}")
endif()
if(NOT man_date STREQUAL "3 Feb 2027")
  message(FATAL_ERROR "manual page date: \"${man_date}\", expected \"3 Feb 2027\"")
endif()

# Each refused changelog is written, read in a CMake of its own, and must
# fail with its reason.
function(expect_refused name text reason)
  file(MAKE_DIRECTORY ${WORK_DIR})
  file(WRITE ${WORK_DIR}/changelog "${text}")
  file(WRITE ${WORK_DIR}/run.cmake
       "include(${SOURCE_DIR}/changelog_releases.cmake)\n"
       "norvane_changelog_releases(${WORK_DIR}/changelog r d)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/run.cmake
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(rc EQUAL 0)
    message(FATAL_ERROR "${name}: accepted")
  endif()
  string(FIND "${err}" "${reason}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: refused without saying \"${reason}\": ${err}")
  endif()
endfunction()

set(head "norvane (1.0) unstable; urgency=low\n\n")
set(trailer " -- A B <a@b.example>  Tue, 15 Dec 2026 12:00:00 +0000\n")
expect_refused("no trailer" "${head}  * An item.\n" "the last one has no trailer line")
expect_refused("stray line" "${head}  * An item.\nstray\n\n${trailer}"
               "not a line of a Debian changelog: stray")
expect_refused("trailer without a date" "${head}  * An item.\n\n -- A B <a@b.example>  yesterday\n"
               "without a date")
expect_refused("no items" "${head}${trailer}" "without an entry, items")
expect_refused("next entry before the trailer" "${head}  * An item.\n\n${head}  * B.\n\n${trailer}"
               "has no trailer line")
message(STATUS "changelog releases: as expected")
