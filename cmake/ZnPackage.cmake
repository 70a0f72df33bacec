# What an installation carries besides the programs (manual pages, the copyright
# file, the changelog, the user's README) and how `cpack -G DEB` makes a Debian
# package of it: znflow_<version>_<arch>.deb, installing below /usr.
set(ZN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(zn_package_build ${PROJECT_BINARY_DIR}/packaging)
find_program(ZN_GZIP gzip REQUIRED)

# Compressed without a name or a time stamp, so the same text gives the same bytes.
function(zn_install_gzipped source destination name)
  set(output ${zn_package_build}/${name}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${ZN_GZIP} -9n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  add_custom_target(zn_gzip_${name} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${destination})
endfunction()

file(MAKE_DIRECTORY ${zn_package_build})
foreach(program invoice_filler payment_order_filler)
  zn_install_gzipped(${ZN_PACKAGING_DIR}/${program}.1 ${CMAKE_INSTALL_MANDIR}/man1 ${program}.1)
endforeach()
configure_file(${ZN_PACKAGING_DIR}/changelog.in ${zn_package_build}/changelog @ONLY)
zn_install_gzipped(${zn_package_build}/changelog ${CMAKE_INSTALL_DOCDIR} changelog)
install(FILES ${ZN_PACKAGING_DIR}/copyright README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${ZN_PACKAGING_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME znflow)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME znflow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "znflow developers <znflow@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link decide most dependencies; the fonts
# with the classic faces' widths and the symbol face for symbol-font bullets
# are looked up by name at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-opensymbol")
# Metric-compatible faces for Calibri and Cambria: documents in them lay out
# as in other office programs when these are there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-crosextra-carlito, fonts-crosextra-caladea")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "fill invoice and payment order templates
Two desktop programs built on a small component runtime for visual
dataflow programs. invoice_filler keeps a table of goods and fills an
invoice template with it; payment_order_filler fills a payment order
template. Both drive the included document server, which edits RTF
documents through a late-bound automation interface.
.
Each user gets a folder of their own for the templates and the filled
documents, below ~/.local/share/znflow.")
include(CPack)
