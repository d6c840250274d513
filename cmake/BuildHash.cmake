# cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file> -P BuildHash.cmake
#
# Writes the revision of the source tree to OUTPUT: what `git describe
# --always --dirty` says when SOURCE_DIR is the top of a git checkout, else
# "unknown" (a tree unpacked from an archive has no revision; the log then
# says so instead of leaving the line out). The file is written only when its
# text changes, so a build whose revision stayed the same rebuilds nothing.
if(NOT SOURCE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "BuildHash.cmake needs SOURCE_DIR and OUTPUT")
endif()

set(hash "unknown")
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --show-toplevel
                OUTPUT_VARIABLE top RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
# Only the tree's own checkout counts, not one that merely contains it.
file(REAL_PATH "${SOURCE_DIR}" source_real)
if(rc EQUAL 0 AND NOT top STREQUAL "")
  file(REAL_PATH "${top}" top_real)
  if(top_real STREQUAL source_real)
    execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                    OUTPUT_VARIABLE described RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND NOT described STREQUAL "")
      set(hash "${described}")
    endif()
  endif()
endif()

if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL hash)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${hash}")
