# Writes the man page of ludo_server from its own --help text, so that the two never differ.
#   cmake -DPROGRAM=<ludo_server> -DOUTPUT=<ludo_server.1> -P ManPage.cmake
# The text names the default store under the user's home: the reader's, not the builder's.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_DATA_HOME HOME=~ ${PROGRAM} --help
                OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "\n\\." "\n\\\\&." help "${help}")
string(REGEX REPLACE "\n'" "\n\\\\&'" help "${help}")
file(WRITE ${OUTPUT}
".TH LUDO_SERVER 1 \"\" \"ludo-server\" \"User Commands\"
.SH NAME
ludo_server \\- the Ludo game server and match server
.SH DESCRIPTION
.nf
${help}.fi
.SH FILES
.TP
.I /etc/default/ludo-server
options and store location of the ludo-server service
.TP
.I /var/lib/ludo-server
the service's data (its SQLite store)
")
