# Reads shell_registration.tsv, the one table of the values that register "Delete with VORN",
# for the two things made from it: the rows that vorn.exe compiles in, and the installer's
# registry values. Included where either is made.
set(vorn_shell_registration_table ${CMAKE_CURRENT_LIST_DIR}/shell_registration.tsv)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vorn_shell_registration_table})

# vorn_shell_registration_rows(OUT): OUT becomes a list of rows, each "key|name|text" with the
# tabs of the table replaced by "|" (no field holds one). A line that is not a comment and has
# not three fields stops the configuration.
function(vorn_shell_registration_rows out)
  file(STRINGS ${vorn_shell_registration_table} lines ENCODING UTF-8)
  set(rows "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([^\t|]+)\t([^\t|]+)\t([^\t|]*)$")
      message(FATAL_ERROR "${vorn_shell_registration_table}: not key, name and text: ${line}")
    endif()
    list(APPEND rows "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}|${CMAKE_MATCH_3}")
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()
