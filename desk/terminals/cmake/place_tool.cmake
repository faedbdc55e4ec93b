# Puts one program into the application's tool folder: cmake -DPROGRAM=<file> -DFOLDER=<folder> -P this.
#
# The copy is written beside its final name and renamed over it, so a terminal that runs the tool while a
# build replaces it finds either the old program or the new one, never half of one.
cmake_minimum_required(VERSION 3.25)
if(NOT PROGRAM OR NOT FOLDER)
  message(FATAL_ERROR "place_tool.cmake needs PROGRAM and FOLDER")
endif()
file(MAKE_DIRECTORY "${FOLDER}")
get_filename_component(name "${PROGRAM}" NAME)
string(RANDOM LENGTH 12 suffix)
set(staged "${FOLDER}/.${name}.${suffix}.tmp")
file(COPY_FILE "${PROGRAM}" "${staged}")
file(CHMOD "${staged}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)
file(RENAME "${staged}" "${FOLDER}/${name}")
