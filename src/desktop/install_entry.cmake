# Run by `cmake --install`: writes the desktop entry for the prefix of this install and installs
# it. Set by the install rule: ULM_APP_ID, ULM_APP_NAME, ULM_APP_SUMMARY, ULM_PROGRAM,
# CMAKE_INSTALL_BINDIR, CMAKE_INSTALL_DATADIR, ULM_ENTRY_TEMPLATE, ULM_ENTRY_OUT.
foreach(var BINDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${var}}")
    set(${var} "${CMAKE_INSTALL_${var}}")
  else()
    set(${var} "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_${var}}")
  endif()
endforeach()

# The Exec key as freedesktop.org's desktop entry format quotes it: a path holding a reserved
# character goes in double quotes, inside which ", `, $ and \ are escaped with a backslash; a
# literal % is %%; and the key's value, a string, escapes each backslash once more.
set(program "${BINDIR}/${ULM_PROGRAM}")
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "the install path of the program holds a line break: ${program}")
endif()
set(exec "${program}")
if(exec MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" ULM_EXEC "${exec}")

configure_file("${ULM_ENTRY_TEMPLATE}" "${ULM_ENTRY_OUT}" @ONLY)
file(INSTALL DESTINATION "${DATADIR}/applications" TYPE FILE FILES "${ULM_ENTRY_OUT}")
