# Runs PROGRAM over INPUTS with HOME pointing at a folder HOME_DIR that holds nothing but an
# unreadable settings file, and the XDG folders unset, so that the program would use that
# folder. Fails when the run wrote anything there or read the settings file (the settings
# store sets a file it cannot read aside as "<name>.bad").
set(settings ${HOME_DIR}/.local/share/quorvel/UserDefault.json)
file(REMOVE_RECURSE ${HOME_DIR})
file(WRITE ${settings} "not the settings of a fuzz run")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_DATA_HOME --unset=XDG_CONFIG_HOME --unset=XDG_CACHE_HOME
    HOME=${HOME_DIR} ${PROGRAM} ${INPUTS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${result}")
endif()
file(GLOB_RECURSE found LIST_DIRECTORIES false ${HOME_DIR}/*)
if(NOT found STREQUAL settings)
  message(FATAL_ERROR "the fuzz run touched the user's folders: ${found}")
endif()
file(READ ${settings} text)
if(NOT text STREQUAL "not the settings of a fuzz run")
  message(FATAL_ERROR "the fuzz run changed the user's settings file")
endif()
