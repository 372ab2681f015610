# Lays out a program's folder that runs wherever it is copied (see qk_program_folder in qk.cmake);
# run as a script at build time:
#   cmake -DFOLDER=<folder> -DTREE=<build tree> -DPATCHELF=<patchelf> -DPROGRAM=<program>
#         "-DMODULES=<module;...>" "-DFILES=<file;...>" "-DDIRECTORIES=<folder;...>" -P <this file>
# The program and its modules lie side by side with its files; the libraries of the build tree
# they load, found by following what each needs, lie under lib/ named as they are asked for. The
# copies get RUNPATHs relative to themselves; the build tree's files are only read.
foreach(required FOLDER TREE PATCHELF PROGRAM)
  if(NOT ${required})
    message(FATAL_ERROR "qk_program_folder: ${required} is not given")
  endif()
endforeach()

# Laid out beside the old folder, which is replaced only once the new one is complete.
set(fresh "${FOLDER}.new")
file(REMOVE_RECURSE "${fresh}")
file(MAKE_DIRECTORY "${fresh}/lib")

string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" tree_pattern "${TREE}/")
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${PROGRAM}"
  MODULES ${MODULES}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  CONFLICTING_DEPENDENCIES_PREFIX conflicting
  # The system's libraries stay the system's, and what they need is not followed.
  POST_INCLUDE_REGEXES "^${tree_pattern}"
  POST_EXCLUDE_REGEXES ".*")
if(unresolved)
  message(FATAL_ERROR "qk_program_folder: not found: ${unresolved}")
endif()
if(conflicting_FILENAMES)
  message(FATAL_ERROR "qk_program_folder: found in several places: ${conflicting_FILENAMES}")
endif()

# Sets the RUNPATH of a copy, replacing the build tree's.
function(qk_set_runpath file runpath)
  execute_process(COMMAND "${PATCHELF}" --set-rpath "${runpath}" "${file}"
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

foreach(file IN LISTS PROGRAM MODULES)
  get_filename_component(name "${file}" NAME)
  file(COPY_FILE "${file}" "${fresh}/${name}")
  qk_set_runpath("${fresh}/${name}" "\$ORIGIN/lib")
endforeach()
# One file per library, under the name the others ask for (a link's target is copied).
foreach(library IN LISTS resolved)
  get_filename_component(name "${library}" NAME)
  file(REAL_PATH "${library}" real)
  file(COPY_FILE "${real}" "${fresh}/lib/${name}")
  qk_set_runpath("${fresh}/lib/${name}" "\$ORIGIN")
endforeach()
if(FILES)
  file(COPY ${FILES} DESTINATION "${fresh}")
endif()
if(DIRECTORIES)
  file(COPY ${DIRECTORIES} DESTINATION "${fresh}")
endif()

file(REMOVE_RECURSE "${FOLDER}")
file(RENAME "${fresh}" "${FOLDER}")
