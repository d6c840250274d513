# Fetches one Debian package with "apt-get download" and unpacks it with
# "dpkg-deb -x" into a cache folder, once: a later build finds the stamp and
# the files and fetches nothing. Nothing is installed. With FILES (a ";"-list of paths in
# the package, such as "./usr/share/x/y.xml") only those files are unpacked.
#   cmake -DPACKAGE=<name> -DCACHE=<folder> -DSTAMP=<file> [-DFILES=...] -P FetchDebianPackage.cmake
# A later build that asks for more files of the package fetches it again.
if(EXISTS "${STAMP}")
  set(complete TRUE)
  foreach(wanted IN LISTS FILES)
    if(NOT EXISTS "${CACHE}/${PACKAGE}/${wanted}")
      set(complete FALSE)
    endif()
  endforeach()
  if(complete)
    return()
  endif()
endif()
set(download "${CACHE}/download/${PACKAGE}")
set(unpacked "${CACHE}/${PACKAGE}")
file(REMOVE_RECURSE "${download}" "${unpacked}")
file(MAKE_DIRECTORY "${download}" "${unpacked}")
execute_process(
  COMMAND apt-get download "${PACKAGE}"
  WORKING_DIRECTORY "${download}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB debs "${download}/*.deb")
if(NOT result EQUAL 0 OR NOT debs)
  # A machine whose package lists were never read knows no package yet.
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    execute_process(COMMAND apt-get update -q OUTPUT_QUIET ERROR_QUIET)
    execute_process(
      COMMAND apt-get download "${PACKAGE}"
      WORKING_DIRECTORY "${download}"
      RESULT_VARIABLE result
      OUTPUT_VARIABLE output ERROR_VARIABLE output)
    file(GLOB debs "${download}/*.deb")
  endif()
endif()
if(NOT result EQUAL 0 OR NOT debs)
  message(FATAL_ERROR "Could not download the Debian package ${PACKAGE}:\n${output}")
endif()
list(GET debs 0 deb)
if(FILES)
  execute_process(
    COMMAND dpkg-deb --fsys-tarfile "${deb}"
    COMMAND tar -x -C "${unpacked}" ${FILES}
    RESULT_VARIABLE result ERROR_VARIABLE output)
else()
  execute_process(
    COMMAND dpkg-deb -x "${deb}" "${unpacked}"
    RESULT_VARIABLE result ERROR_VARIABLE output)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Could not unpack ${deb}:\n${output}")
endif()
# The package itself is no longer needed once it is unpacked.
file(REMOVE_RECURSE "${download}")
get_filename_component(name "${deb}" NAME)
file(WRITE "${STAMP}" "${name}\n")
