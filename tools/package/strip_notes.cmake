# Run by CPack before it packs: CPack strips the binary with a plain strip, which keeps the
# compiler's .comment and .note sections; Debian's own packages go without them.
if(CPACK_KELPAIR_STRIP)
  file(GLOB binaries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
  foreach(binary IN LISTS binaries)
    execute_process(COMMAND "${CPACK_KELPAIR_STRIP}" --remove-section=.comment
      --remove-section=.note "${binary}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${CPACK_KELPAIR_STRIP} could not strip ${binary}")
    endif()
  endforeach()
endif()
