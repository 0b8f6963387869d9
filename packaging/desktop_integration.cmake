# What a Linux desktop and Debian expect beside the program: the scalable
# icon, the pcapng MIME type, the AppStream metadata, the manual pages, and
# the package's copyright and changelog. Included by packaging/CMakeLists.txt.
find_program(KESTRUNE_GZIP gzip REQUIRED)

# Manual pages and the changelog are compressed as Debian wants them:
# gzip -9n, no name or time stamp inside, so that rebuilds give the same bytes.
function(kestrune_gzip_file source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/compressed
    COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${KESTRUNE_GZIP} ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

install(FILES icons/kestrune.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES mime/kestrune.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES example.kestrune.Kestrune.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Every page in man/ is installed, so a new program needs only its page there.
file(GLOB _kestrune_man_pages CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/*.1)
set(_kestrune_compressed)
foreach(_page IN LISTS _kestrune_man_pages)
  get_filename_component(_name ${_page} NAME)
  set(_gz ${CMAKE_CURRENT_BINARY_DIR}/compressed/${_name}.gz)
  kestrune_gzip_file(${_page} ${_gz})
  list(APPEND _kestrune_compressed ${_gz})
  install(FILES ${_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(_kestrune_changelog ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.gz)
kestrune_gzip_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog ${_kestrune_changelog})
add_custom_target(kestrune_compressed_docs ALL DEPENDS ${_kestrune_compressed} ${_kestrune_changelog})
# The package's documentation folder is named after the package, not the
# project. Kestrune is packaged by its own developers (a native package), so
# its changelog is changelog.gz, not changelog.Debian.gz.
install(FILES debian/copyright ${_kestrune_changelog} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrune)
