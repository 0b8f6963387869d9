# What a Linux desktop and Debian expect beside the program: the scalable
# icon, the pcapng MIME type, the AppStream metadata, the manual pages, and
# the package's copyright and changelog. Included by packaging/CMakeLists.txt.
find_program(KESTRUNE_GZIP gzip REQUIRED)

# Manual pages and the changelog are compressed as Debian wants them: gzip
# -9n, no name or time stamp inside, so that every package build gives the
# same bytes. That happens at install time, so that an install has them
# whichever targets the build made (the release preset builds only the
# programs).
function(kestrune_install_gzipped source destination)
  if(ARGC GREATER 2)
    set(_name ${ARGV2})
  else()
    get_filename_component(_name ${source} NAME)
  endif()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/compressed)
  install(CODE "
    file(MAKE_DIRECTORY \"${_dir}\")
    execute_process(COMMAND \"${KESTRUNE_GZIP}\" -9n -c \"${source}\" OUTPUT_FILE \"${_dir}/${_name}.gz\"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL \"${_dir}/${_name}.gz\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  ")
endfunction()

install(FILES icons/kestrune.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES mime/kestrune.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES example.kestrune.Kestrune.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Every page in man/ is installed, so a new program needs only its page there.
# A page is installed under the name its title line gives (".TH NAME 1"), so
# its file here may be named after the program's sources.
file(GLOB _kestrune_man_pages CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/*.1)
foreach(_page IN LISTS _kestrune_man_pages)
  file(STRINGS ${_page} _title LIMIT_COUNT 1 REGEX "^\\.TH ")
  string(REGEX REPLACE "^\\.TH +([^ ]+) +([0-9]).*" "\\1.\\2" _installed "${_title}")
  string(REPLACE "\\-" "-" _installed "${_installed}")
  string(TOLOWER "${_installed}" _installed)
  kestrune_install_gzipped(${_page} ${CMAKE_INSTALL_MANDIR}/man1 ${_installed})
endforeach()

# The package's documentation folder is named after the package, not the
# project. Kestrune is packaged by its own developers (a native package), so
# its changelog is changelog.gz, not changelog.Debian.gz.
set(_kestrune_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrune)
install(FILES debian/copyright DESTINATION ${_kestrune_doc_dir})
kestrune_install_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog ${_kestrune_doc_dir})
