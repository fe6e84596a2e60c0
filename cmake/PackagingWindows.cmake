# The Windows program's package: veskor.exe with a short readme, as a zip
# (target veskor_zip) and, when makensis is there, an installer (target
# veskor_installer) from packaging/windows/veskor.nsi.
set(VESKOR_WINDOWS_PACKAGING ${PROJECT_SOURCE_DIR}/packaging/windows)
set(VESKOR_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
