# Installs the desktop entry that makes the installed travik-desk the handler of oxlen:// links: run by
# `cmake --install`, with the prefix of that install (which may differ from the one configured). The entry
# names the installed program by its absolute path and passes the link as its argument, so a browser's
# sign-in callback starts a second process that hands the link to the running instance.
#
# Needs TRAVIK_DESKTOP_ENTRY_TEMPLATE (set by the install code before this script runs).
set(applications "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
set(TRAVIK_INSTALLED_PROGRAM "${CMAKE_INSTALL_PREFIX}/bin/travik-desk")
set(entry "${applications}/com.travik.oxlen.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${TRAVIK_DESKTOP_ENTRY_TEMPLATE}" "${entry}" @ONLY)

# The desktop looks handlers up in the folder's cache; without it the entry is found only once something
# rebuilds the cache.
find_program(TRAVIK_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(TRAVIK_UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND "${TRAVIK_UPDATE_DESKTOP_DATABASE}" "${applications}" RESULT_VARIABLE updated)
  if(NOT updated EQUAL 0)
    message(WARNING "update-desktop-database ${applications} failed (${updated}); oxlen:// links may not open Oxlen")
  endif()
else()
  message(WARNING "update-desktop-database is missing (Debian package desktop-file-utils); run it on "
                  "${applications} so that oxlen:// links open Oxlen")
endif()
