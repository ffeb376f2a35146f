# Installing the CUPS filter: the program into CUPS's ServerBin (its filter folder) and the MIME
# type and conversion into CUPS's DataDir (its mime folder), both taken from cups-config as
# paths under /usr and put under the prefix, so that a package for prefix /usr puts them where
# the system's CUPS looks (Debian: lib/cups and share/cups). Without cups-config, or where CUPS
# lives outside /usr, the usual lib/cups and share/cups. A prefix other than /usr needs links
# from CUPS's own folders (README).
function(scrivonel_cups_dir option fallback result)
  set(dir ${fallback})
  find_program(SCRIVONEL_CUPS_CONFIG cups-config)
  if(SCRIVONEL_CUPS_CONFIG)
    execute_process(COMMAND ${SCRIVONEL_CUPS_CONFIG} ${option} OUTPUT_VARIABLE found
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(status EQUAL 0 AND found MATCHES "^/usr/(.+)$")
      set(dir ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${result} ${dir} PARENT_SCOPE)
endfunction()

scrivonel_cups_dir(--serverbin lib/cups SCRIVONEL_CUPS_SERVERBIN)
scrivonel_cups_dir(--datadir share/cups SCRIVONEL_CUPS_DATADIR)
set(SCRIVONEL_CUPS_FILTERDIR ${SCRIVONEL_CUPS_SERVERBIN}/filter)
set(SCRIVONEL_CUPS_MIMEDIR ${SCRIVONEL_CUPS_DATADIR}/mime)

install(TARGETS scrivonel-cupsfilter RUNTIME DESTINATION ${SCRIVONEL_CUPS_FILTERDIR})
install(FILES dist/cups/scrivonel.types dist/cups/scrivonel.convs
        DESTINATION ${SCRIVONEL_CUPS_MIMEDIR})
configure_file(dist/man/scrivonel-cupsfilter.8.in man/scrivonel-cupsfilter.8 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/scrivonel-cupsfilter.8
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
