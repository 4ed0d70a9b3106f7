# The programs and their desktop files in the usual places of a Linux system, and the Debian
# package made of them. Included from packaging/CMakeLists.txt.
include(GNUInstallDirs)

set(KMA_APP_ID org.kma2700.Downloader)
set(KMA_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/kma2700")
set(KMA_GENERATED "${CMAKE_CURRENT_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${KMA_GENERATED}")

install(TARGETS kmaflash RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES completion/kmaflash
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")

if(TARGET Downloader)
  install(TARGETS Downloader RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES linux/${KMA_APP_ID}.desktop linux/org.kma2700.Station.desktop
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  foreach(size 16 32 48 64 128 256)
    install(FILES "${CMAKE_SOURCE_DIR}/downloader/ui/icons/player_${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${KMA_APP_ID}.png")
  endforeach()
  configure_file(linux/${KMA_APP_ID}.metainfo.xml "${KMA_GENERATED}/${KMA_APP_ID}.metainfo.xml"
                 @ONLY)
  install(FILES "${KMA_GENERATED}/${KMA_APP_ID}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
endif()

# Manual pages and the Debian changelog, compressed as Debian keeps them (gzip -9n: the same
# bytes at every build).
set(KMA_DEB_VERSION "${PROJECT_VERSION}-1")
set(KMA_DEB_MAINTAINER "${KMA_PACKAGE_MAINTAINER}")
configure_file(linux/changelog.Debian.in "${KMA_GENERATED}/changelog.Debian" @ONLY)
set(KMA_COMPRESSED "${KMA_GENERATED}/changelog.Debian.gz")
add_custom_command(OUTPUT "${KMA_GENERATED}/changelog.Debian.gz"
  COMMAND gzip -9nkf changelog.Debian
  WORKING_DIRECTORY "${KMA_GENERATED}"
  DEPENDS "${KMA_GENERATED}/changelog.Debian")
set(KMA_MAN_PAGES kmaflash.1)
if(TARGET Downloader)
  list(APPEND KMA_MAN_PAGES Downloader.1)
endif()
foreach(page ${KMA_MAN_PAGES})
  configure_file(man/${page} "${KMA_GENERATED}/${page}" @ONLY)
  add_custom_command(OUTPUT "${KMA_GENERATED}/${page}.gz"
    COMMAND gzip -9nkf ${page}
    WORKING_DIRECTORY "${KMA_GENERATED}"
    DEPENDS "${KMA_GENERATED}/${page}")
  list(APPEND KMA_COMPRESSED "${KMA_GENERATED}/${page}.gz")
  install(FILES "${KMA_GENERATED}/${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${KMA_COMPRESSED})

install(FILES linux/copyright "${KMA_GENERATED}/changelog.Debian.gz" DESTINATION "${KMA_DOC_DIR}")

# The sample files as examples, and the player's own files where the programs look for them.
if(TARGET sample_images)
  install(FILES "${CMAKE_BINARY_DIR}/tools/kmaflash/KMA2700.uit"
                "${CMAKE_BINARY_DIR}/tools/kmaflash/KMA2700.hzk"
          DESTINATION "${KMA_DOC_DIR}/examples")
endif()
if(KMA_IMAGE_FILES)
  install(FILES ${KMA_IMAGE_FILES} DESTINATION "${CMAKE_INSTALL_DATADIR}/kma2700")
endif()

# The Debian package: `cmake --build --preset linux --target package`, or cpack in the build
# folder. Dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kma2700)
set(CPACK_PACKAGE_VENDOR "${KMA_PACKAGE_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${KMA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KMA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts are Chinese: without a font that has their glyphs every label is a row of
# empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_SOURCE_DIR}/linux/postinst;${CMAKE_CURRENT_SOURCE_DIR}/linux/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "support software of the KMA2700 MP3 player")
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents each line below by one space,
# so an empty line is a lone ".".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The KMA2700 is a portable MP3 player that keeps its firmware, user-interface
resources and font in raw NAND flash and shows itself to the computer as a
USB removable disk. This package writes that firmware:
.
 * Downloader, a small window that finds the player by itself and, on Start,
   formats its flash and writes and verifies the code image, the UI file and
   the font file;
 * kmaflash, the command line for the same work, for inspecting and listing
   players and for packing and checking image files.
.
Both programs also run against a built-in simulated player. A udev rule gives
the user at the seat access to the player, and to no other USB disk.")
include(CPack)
