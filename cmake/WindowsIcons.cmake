# The Windows program's resources: the window icons as .ico (made from the program's
# own SVG pictures at build time) and its manifest (common controls 6; UTF-8 as the
# process's narrow code page, so file names in std::fopen are UTF-8 as on Linux). The
# platform layer finds the icon of an SVG string through the generated table.
find_program(VESKOR_HOST_CXX NAMES c++ g++ REQUIRED)
find_program(VESKOR_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VESKOR_IM_CONVERT convert REQUIRED)

set(icons_dir ${CMAKE_BINARY_DIR}/windows_icons)
file(READ ${PROJECT_SOURCE_DIR}/app/resources/globe.svg globe_svg)
string(STRIP "${globe_svg}" globe_svg)
file(CONFIGURE OUTPUT ${icons_dir}/include/globe_svg.inc CONTENT "R\"svg(${globe_svg})svg\"\n" @ONLY)
veskor_include_view(app_view app)
veskor_include_view(platform_view platform)
veskor_include_view(text_view text)

set(icon_files)
foreach(i RANGE 0 3)
  list(APPEND icon_files ${icons_dir}/icon_${i}.ico)
endforeach()
add_custom_command(
  OUTPUT ${icons_dir}/icons.rc ${icons_dir}/icon_table.inc ${icon_files}
  COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/windows/make_icons.sh ${VESKOR_HOST_CXX} ${icons_dir}
          ${PROJECT_SOURCE_DIR}/cmake/windows/veskor.manifest
          ${icons_dir}/include ${app_view} ${platform_view} ${text_view}
  DEPENDS ${PROJECT_SOURCE_DIR}/app/resources/icons.cpp ${PROJECT_SOURCE_DIR}/app/resources/resources.h
          ${PROJECT_SOURCE_DIR}/app/resources/globe.svg ${PROJECT_SOURCE_DIR}/cmake/windows/dump_icons.cpp
          ${PROJECT_SOURCE_DIR}/cmake/windows/make_icons.sh ${PROJECT_SOURCE_DIR}/cmake/windows/veskor.manifest
  COMMENT "Window icons as .ico resources"
  VERBATIM)
add_custom_target(veskor_windows_icons DEPENDS ${icons_dir}/icons.rc ${icons_dir}/icon_table.inc)

add_dependencies(veskor_platform veskor_windows_icons)
target_include_directories(veskor_platform PRIVATE ${icons_dir})
add_dependencies(veskor veskor_windows_icons)
target_sources(veskor PRIVATE ${icons_dir}/icons.rc)
set_source_files_properties(${icons_dir}/icons.rc PROPERTIES GENERATED TRUE OBJECT_DEPENDS "${icon_files}")
