# Writes the dynamic list of the program: every symbol the window module
# leaves undefined. The program exports those it defines (the cores' calls
# the window makes); the others (GTK, WebKit, the C and C++ libraries) it
# does not define, and the list does not change them.
#   cmake -DMODULE=libquillora_window_module.so -DOUT=list -P exports.cmake
find_program(NM NAMES nm REQUIRED)
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(text "{\n")
foreach(line ${lines})
  string(REGEX MATCH "^[^ @]+" symbol "${line}")
  if(symbol)
    string(APPEND text "  ${symbol};\n")
  endif()
endforeach()
string(APPEND text "};\n")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
