# One step of the page's build, run with cmake -P, done only when its stamp is missing or older
# than one of its inputs. The page's packages (ui/node_modules) and its bundle (ui/dist) are
# shared by the install script and every build tree, so a step that one of them has done is not
# done again by the next (Ninja alone would redo it in each new tree, having no record of it).
#   STAMP   the stamp file, touched once the step is done
#   INPUTS  the inputs, separated by "|"; a folder among them stands for the entries added to it
#           or removed from it
#   OUTPUT  optional: a file the step makes; the step is done again when it is missing
#   COMMAND the step's command line, separated by "|"; it runs in WORKING_DIR
foreach(required STAMP INPUTS COMMAND WORKING_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "PageStep.cmake needs -D${required}=...")
  endif()
endforeach()

set(stale FALSE)
if(NOT EXISTS "${STAMP}" OR (DEFINED OUTPUT AND NOT EXISTS "${OUTPUT}"))
  set(stale TRUE)
else()
  string(REPLACE "|" ";" inputs "${INPUTS}")
  foreach(input IN LISTS inputs)
    if("${input}" IS_NEWER_THAN "${STAMP}")
      set(stale TRUE)
      break()
    endif()
  endforeach()
endif()
if(NOT stale)
  return()
endif()

string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORKING_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${command} failed: ${result}")
endif()
file(TOUCH "${STAMP}")
