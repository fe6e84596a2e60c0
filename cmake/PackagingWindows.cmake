# The Windows program's package: veskor.exe and veskor-cli.exe with a short readme in
# Russian (UTF-8 with its byte-order mark, CR LF, so that every Notepad reads it), as a zip (target
# veskor_zip) and, with makensis, an installer (target veskor_installer) from
# packaging/windows/veskor.nsi. Both land in build/<preset>/package.
set(VESKOR_WINDOWS_PACKAGING ${PROJECT_SOURCE_DIR}/packaging/windows)
set(VESKOR_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(VESKOR_VERSION ${PROJECT_VERSION})
configure_file(${VESKOR_WINDOWS_PACKAGING}/readme.txt ${VESKOR_PACKAGE_DIR}/readme.txt @ONLY NEWLINE_STYLE WIN32)

set(zip_name veskor-${PROJECT_VERSION}-windows-x64.zip)
find_program(VESKOR_ZIP zip)
if(VESKOR_ZIP)
  add_custom_command(
    OUTPUT ${VESKOR_PACKAGE_DIR}/${zip_name}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VESKOR_PACKAGE_DIR}/zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VESKOR_PACKAGE_DIR}/zip/veskor
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:veskor> $<TARGET_FILE:veskor-cli> ${VESKOR_PACKAGE_DIR}/readme.txt
            ${VESKOR_PACKAGE_DIR}/zip/veskor/
    COMMAND ${CMAKE_COMMAND} -E rm -f ${VESKOR_PACKAGE_DIR}/${zip_name}
    COMMAND ${CMAKE_COMMAND} -E chdir ${VESKOR_PACKAGE_DIR}/zip ${VESKOR_ZIP} -q -r -X ../${zip_name} veskor
    DEPENDS veskor veskor-cli ${VESKOR_PACKAGE_DIR}/readme.txt
    COMMENT "Zip of veskor.exe, veskor-cli.exe and the readme"
    VERBATIM)
  add_custom_target(veskor_zip DEPENDS ${VESKOR_PACKAGE_DIR}/${zip_name})
endif()

set(installer_name veskor-${PROJECT_VERSION}-setup-x64.exe)
find_program(VESKOR_MAKENSIS makensis)
if(VESKOR_MAKENSIS)
  add_custom_command(
    OUTPUT ${VESKOR_PACKAGE_DIR}/${installer_name}
    COMMAND ${VESKOR_MAKENSIS} -V2 -DVESKOR_EXE=$<TARGET_FILE:veskor> -DVESKOR_CLI_EXE=$<TARGET_FILE:veskor-cli>
            -DVESKOR_README=${VESKOR_PACKAGE_DIR}/readme.txt -DVESKOR_ICON=${CMAKE_BINARY_DIR}/windows_icons/icon_0.ico
            -DVESKOR_VERSION=${PROJECT_VERSION} -DOUTFILE=${VESKOR_PACKAGE_DIR}/${installer_name}
            ${VESKOR_WINDOWS_PACKAGING}/veskor.nsi
    DEPENDS veskor veskor-cli veskor_windows_icons ${VESKOR_PACKAGE_DIR}/readme.txt
            ${VESKOR_WINDOWS_PACKAGING}/veskor.nsi
    COMMENT "Installer of the Windows program (NSIS)"
    VERBATIM)
  add_custom_target(veskor_installer DEPENDS ${VESKOR_PACKAGE_DIR}/${installer_name})
endif()
