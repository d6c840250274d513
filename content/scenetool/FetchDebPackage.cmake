# Fetches a Debian package and unpacks it into a cache folder, without
# installing it. Nothing is fetched again while the unpacked tree is there.
#   cmake -DPACKAGE=<name> -DCACHE=<folder> -P FetchDebPackage.cmake
# The package's files land under <folder>/<name>/.
set(tree ${CACHE}/${PACKAGE})
if(EXISTS ${tree}/.unpacked)
  return()
endif()
set(debs ${CACHE}/debs)
file(MAKE_DIRECTORY ${debs})
file(GLOB found ${debs}/${PACKAGE}_*.deb)
if(NOT found)
  execute_process(COMMAND apt-get download ${PACKAGE}
                  WORKING_DIRECTORY ${debs} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "apt-get download ${PACKAGE} failed (run apt-get update first)")
  endif()
  file(GLOB found ${debs}/${PACKAGE}_*.deb)
endif()
list(GET found 0 deb)
file(REMOVE_RECURSE ${tree})
execute_process(COMMAND dpkg-deb -x ${deb} ${tree} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
endif()
file(TOUCH ${tree}/.unpacked)
