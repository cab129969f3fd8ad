# Writes OUTPUT, a header for the version resource, with "8.5.6." and the build
# identifier: the first 11 hex digits of the git commit of SOURCE_DIR, or
# 00000000000 outside git. Rewrites OUTPUT only when the text changes, so an
# unchanged commit rebuilds nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P build-id.cmake
set(id 00000000000)
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --verify -q HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    string(SUBSTRING ${head} 0 11 id)
  endif()
endif()
file(WRITE ${OUTPUT}.tmp "#define DORVEX2_VERSION_TEXT \"8.5.6.${id}\"\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
