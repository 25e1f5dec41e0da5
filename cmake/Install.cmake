# What `cmake --install` puts under the prefix, and the Debian package `cpack -G DEB` makes of it:
#   bin/rollbook, bin/rollbook-tool
#   lib/rollbook/rollbook-unicode.so, rollbook-pdf.so, rollbook-net.so: rollbook-tool's modules
#     (rollbook_module in cmake/Layer.cmake installs them)
#   share/man/man1/rollbook.1.gz, share/man/man1/rollbook-tool.1.gz
#   share/bash-completion/completions/rollbook-tool
#   share/doc/rollbook/README.md, copyright, changelog.gz
# Nothing else: no other library, test double or test program is installed.
include(GNUInstallDirs)

install(TARGETS rollbook rollbook-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog go compressed, as Debian keeps them; gzip -n leaves the time and
# the name out, so that the same page gives the same bytes.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)
set(rollbook_gzipped)
foreach(source shell/rollbook.1 tools/rollbook-tool.1 ${PROJECT_BINARY_DIR}/packaging/changelog)
  get_filename_component(name ${source} NAME)
  get_filename_component(source ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  set(target ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${target} COMMAND gzip -9nc ${source} > ${target} DEPENDS ${source})
  list(APPEND rollbook_gzipped ${target})
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${rollbook_gzipped})
# Built with either program, so that a build of only those (scripts/run) can be installed too.
add_dependencies(rollbook packaging_files)
add_dependencies(rollbook-tool packaging_files)
add_dependencies(rollbook rollbook_tool_completion)

install(FILES ${PROJECT_BINARY_DIR}/packaging/rollbook.1.gz
              ${PROJECT_BINARY_DIR}/packaging/rollbook-tool.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/packaging/rollbook-tool.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME rollbook-tool)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB (in the build directory): rollbook_<version>_<arch>.deb, its Depends worked out by
# dpkg-shlibdeps from the libraries the two programs and the modules link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rollbook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "rollbook developers <dev@rollbook.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen address book for the terminal")
# The lines of the long description stay under 80 columns, as Debian asks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "ROLLBOOK keeps one record per person (names, address, phone, birth date,"
  "a free line and a comment), lists them in last-name or first-name order,"
  "finds a name while it is typed, and prints three listings. Its file set"
  "ADDRES.DAT, ADDRES.MEM, ADDRES.K01 and ADDRES.K02 in the current directory"
  "keeps the classic layout byte for byte, and stays readable through a cut"
  "at any moment."
  "."
  "rollbook-tool checks and repairs the file set from the shell, exports it"
  "as vCard, CSV or JSON, imports contacts, finds records, lists coming"
  "birthdays and renders printed listings as PDF or text.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
