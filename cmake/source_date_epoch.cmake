# The time written into the release archives (as SOURCE_DATE_EPOCH, seconds
# since 1970 UTC), so that they do not depend on when they were built:
#   1. SOURCE_DATE_EPOCH from the environment, when it is set;
#   2. else, in a git checkout, the date of the last commit (committer date);
#   3. else LICHUAN_FALLBACK_SOURCE_DATE_EPOCH below, the release's date
#      2026-12-12 00:00:00 UTC, for a build from an unpacked source archive.
# lichuan_source_date_epoch(OUT SOURCE_DIR [ORIGIN_OUT]) sets OUT to the value
# and ORIGIN_OUT to a few words saying where it came from.
set(LICHUAN_FALLBACK_SOURCE_DATE_EPOCH 1797033600)

function(lichuan_source_date_epoch out source_dir)
  set(origin "the environment's SOURCE_DATE_EPOCH")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch STREQUAL "" AND NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a number of seconds")
  endif()
  if(epoch STREQUAL "")
    # Only when the source tree is the checkout's top, not a directory that
    # merely lies inside some other repository.
    find_program(LICHUAN_GIT git)
    if(LICHUAN_GIT)
      execute_process(COMMAND ${LICHUAN_GIT} -C ${source_dir} rev-parse --show-toplevel
                      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE top_failed ERROR_QUIET)
      if(NOT top_failed)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${source_dir}" real_source_dir)
        if(top STREQUAL real_source_dir)
          execute_process(COMMAND ${LICHUAN_GIT} -C ${source_dir} log -1 --format=%ct
                          OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
          set(origin "the last commit's date")
        endif()
      endif()
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    if(EXISTS ${source_dir}/.git)
      message(WARNING "${source_dir} is a git checkout, but git could not read its last commit; "
                      "the archives get the release date instead")
    endif()
    set(epoch ${LICHUAN_FALLBACK_SOURCE_DATE_EPOCH})
    set(origin "the release date")
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
  if(ARGC GREATER 2)
    set(${ARGV2} "${origin}" PARENT_SCOPE)
  endif()
endfunction()
