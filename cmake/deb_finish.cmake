# Run by cpack after the install rules have staged the package's files: the Debian layout asks
# for compressed manual pages and a copyright file and changelog in the package's doc folder.
# gzip -n keeps names and times out, so that the same tree gives the same package.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB pages "${stage}/share/man/man*/*.[1-9]")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
set(doc "${stage}/share/doc/${CPACK_PACKAGE_NAME}")
# file(INSTALL) would put DESTDIR, which cpack sets, in front of the staged path.
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_SCRIVONEL_COPYRIGHT}" "${doc}/copyright")
file(COPY_FILE "${CPACK_SCRIVONEL_CHANGELOG}" "${doc}/changelog")
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on the changelog")
endif()
# A copy keeps its source's mode, which is the checkout's umask (git archive writes 0664).
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
