# The Windows installer, made with makensis (Debian's nsis) from the cross build:
# build/windows/packages/kma2700-setup-VERSION.exe. Included from packaging/CMakeLists.txt.

# The player's hardware-ID prefixes that Remove.ini names, so that the uninstall removes the
# player's devices (compared without regard to letter case). The first is made from the player's
# USB ids (cmake/PlayerUsbIds.cmake), which the Linux udev rule matches too.
set(KMA_PLAYER_HARDWARE_ID_2 "USBSTOR\\DiskKMA" CACHE STRING
    "Second hardware-ID prefix of the player, for Remove.ini")

find_program(KMA_MAKENSIS makensis)
if(NOT KMA_MAKENSIS)
  message(STATUS "makensis not found: no Windows installer")
  return()
endif()
if(NOT TARGET Remover OR NOT TARGET Downloader)
  return()
endif()

# The image files: the player's own, when given, beside Downloader.exe, where the programs look
# for them. Otherwise the samples go into the Examples folder, where no program looks: they are
# not the player's files, and written to a real player they would replace its UI and font.
if(KMA_IMAGE_FILES)
  set(KMA_INSTALLER_IMAGES "${CMAKE_CURRENT_BINARY_DIR}/installer-images")
  file(MAKE_DIRECTORY "${KMA_INSTALLER_IMAGES}")
  file(COPY ${KMA_IMAGE_FILES} DESTINATION "${KMA_INSTALLER_IMAGES}")
  set(KMA_INSTALLER_IMAGE_DEPENDS ${KMA_IMAGE_FILES})
  set(KMA_INSTALLER_IMAGE_DEFINE "-DPLAYER_IMAGE_FILES=${KMA_INSTALLER_IMAGES}")
else()
  set(KMA_INSTALLER_IMAGE_DEPENDS downloader_sample_images)
  set(KMA_INSTALLER_IMAGE_DEFINE "-DEXAMPLE_IMAGE_FILES=$<TARGET_FILE_DIR:Downloader>")
endif()

# Four numbers for the file's version resource: 2.01 becomes 2.1.0.0.
set(KMA_FILE_VERSION "${PROJECT_VERSION_MAJOR}")
foreach(part MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    string(APPEND KMA_FILE_VERSION ".0")
  else()
    string(APPEND KMA_FILE_VERSION ".${PROJECT_VERSION_${part}}")
  endif()
endforeach()

# The programs go into the installer without their debugging information.
set(KMA_INSTALLER_STAGE "${CMAKE_CURRENT_BINARY_DIR}/installer-programs")
set(KMA_STRIP_COMMANDS COMMAND ${CMAKE_COMMAND} -E make_directory "${KMA_INSTALLER_STAGE}")
foreach(program Downloader kmaflash Remover)
  list(APPEND KMA_STRIP_COMMANDS COMMAND "${CMAKE_STRIP}" --strip-debug
       -o "${KMA_INSTALLER_STAGE}/${program}.exe" "$<TARGET_FILE:${program}>")
endforeach()

set(KMA_INSTALLER "${CMAKE_BINARY_DIR}/packages/kma2700-setup-${PROJECT_VERSION}.exe")
set(KMA_NSIS_SCRIPT "${CMAKE_CURRENT_SOURCE_DIR}/windows/kma2700.nsi")
add_custom_command(OUTPUT "${KMA_INSTALLER}"
  ${KMA_STRIP_COMMANDS}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packages"
  COMMAND "${KMA_MAKENSIS}" -V2 -INPUTCHARSET UTF8
          "-DOUTPUT=${KMA_INSTALLER}"
          "-DVERSION=${PROJECT_VERSION}"
          "-DFILE_VERSION=${KMA_FILE_VERSION}"
          "-DPUBLISHER=${KMA_PACKAGE_VENDOR}"
          "-DICON=${CMAKE_SOURCE_DIR}/downloader/ui/icons/player.ico"
          "-DDOWNLOADER=${KMA_INSTALLER_STAGE}/Downloader.exe"
          "-DKMAFLASH=${KMA_INSTALLER_STAGE}/kmaflash.exe"
          "-DREMOVER=${KMA_INSTALLER_STAGE}/Remover.exe"
          "${KMA_INSTALLER_IMAGE_DEFINE}"
          "-DHARDWARE_ID_1=${KMA_PLAYER_HARDWARE_ID_1}"
          "-DHARDWARE_ID_2=${KMA_PLAYER_HARDWARE_ID_2}"
          "${KMA_NSIS_SCRIPT}"
  DEPENDS "${KMA_NSIS_SCRIPT}" Downloader kmaflash Remover ${KMA_INSTALLER_IMAGE_DEPENDS}
          "${CMAKE_SOURCE_DIR}/downloader/ui/icons/player.ico"
  COMMENT "Making the Windows installer with makensis"
  VERBATIM)
add_custom_target(installer ALL DEPENDS "${KMA_INSTALLER}")
