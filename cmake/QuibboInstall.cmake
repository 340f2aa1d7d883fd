# What `cmake --install` puts where (GNU layout), and the Debian packages `cpack -G DEB`
# makes from it: `quibbo` (component quibbo, the desktop program) and `quibbo-server`
# (component server, the dedicated server, when that target is built).
if(QUIBBO_CORE_ONLY)
  return()
endif()

include(GNUInstallDirs)

set(QUIBBO_APP_ID io.github.quibbo.Quibbo)
set(QUIBBO_HOMEPAGE https://github.com/quibbo/quibbo)
set(QUIBBO_SCREENSHOT_URL https://raw.githubusercontent.com/quibbo/quibbo/main/docs/screenshot.png)
set(QUIBBO_MAINTAINER "Quibbo developers <dev@quibbo.invalid>")
# The date of the current version: the AppStream release, the manual pages and the
# Debian changelog. Move both lines on with the version in project().
set(QUIBBO_RELEASE_DATE 2026-12-13)
set(QUIBBO_RELEASE_RFC2822 "Sun, 13 Dec 2026 00:00:00 +0000")
set(QUIBBO_ICON_SIZES 16 24 32 48 64 128 256)

# Directories of the packages come out 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(quibbo_data ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(quibbo_packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(quibbo_has_server FALSE)
set(quibbo_has_unit FALSE)
if(TARGET quibbo-server)
  set(quibbo_has_server TRUE)
  if(EXISTS ${quibbo_packaging}/quibbo-server.service)
    set(quibbo_has_unit TRUE)
  endif()
endif()

# The icon as the window draws it, rendered at every theme size while building.
add_executable(quibbo_render_icons packaging/render-icons.cpp)
target_link_libraries(quibbo_render_icons PRIVATE quibbo_app)
set(quibbo_icon_files)
foreach(size ${QUIBBO_ICON_SIZES})
  list(APPEND quibbo_icon_files ${quibbo_data}/icons/${size}x${size}/apps/${QUIBBO_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${quibbo_icon_files}
  COMMAND quibbo_render_icons ${quibbo_data}/icons ${QUIBBO_APP_ID} ${QUIBBO_ICON_SIZES}
  DEPENDS quibbo_render_icons
  COMMENT "Rendering the icon in every theme size"
  VERBATIM)

# Texts that carry the version, and their compressed forms for the packages.
set(QUIBBO_DEB_VERSION ${PROJECT_VERSION}-1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUIBBO_MAINTAINER})
configure_file(packaging/${QUIBBO_APP_ID}.metainfo.xml.in
               ${quibbo_data}/${QUIBBO_APP_ID}.metainfo.xml @ONLY)
configure_file(packaging/changelog.Debian.in ${quibbo_data}/changelog.Debian @ONLY)
set(quibbo_texts changelog.Debian)

# The manual pages are help2man's reading of the built programs' --help and --version, with
# what the options do not tell from packaging/PROGRAM.h2m: an option is described in one place.
# No display, so a --help that needed one fails the build. The date is the release's, so the
# pages are the same bytes whenever they are built.
find_program(QUIBBO_HELP2MAN help2man)
if(NOT QUIBBO_HELP2MAN)
  message(FATAL_ERROR "help2man not found: the manual pages are made with it "
                      "(Debian package help2man, installed by scripts/prepare.sh)")
endif()
execute_process(COMMAND date -u -d ${QUIBBO_RELEASE_DATE} +%s
                OUTPUT_VARIABLE quibbo_release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(quibbo_manual_programs quibbo)
if(quibbo_has_server)
  list(APPEND quibbo_manual_programs quibbo-server quibbo-ctl)
endif()
foreach(program ${quibbo_manual_programs})
  add_custom_command(OUTPUT ${quibbo_data}/${program}.1
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            --unset=QT_QPA_PLATFORM SOURCE_DATE_EPOCH=${quibbo_release_epoch}
            ${QUIBBO_HELP2MAN} --no-info --section=1 --locale=C.UTF-8
            --source "Quibbo ${PROJECT_VERSION}"
            --include ${quibbo_packaging}/${program}.h2m --output ${quibbo_data}/${program}.1
            $<TARGET_FILE:${program}>
    DEPENDS ${program} ${quibbo_packaging}/${program}.h2m
    COMMENT "Writing the manual page ${program}.1 from ${program} --help"
    VERBATIM)
  list(APPEND quibbo_texts ${program}.1)
endforeach()

set(quibbo_gz_files)
foreach(text ${quibbo_texts})
  # -n: no name or time stamp inside, so the same text gives the same bytes.
  add_custom_command(OUTPUT ${quibbo_data}/${text}.gz
    COMMAND gzip -9nf -k ${quibbo_data}/${text}
    DEPENDS ${quibbo_data}/${text}
    VERBATIM)
  list(APPEND quibbo_gz_files ${quibbo_data}/${text}.gz)
endforeach()
add_custom_target(quibbo_install_data ALL DEPENDS ${quibbo_icon_files} ${quibbo_gz_files})

# Symbols bound at start, so the relocation table can be read-only (Debian's hardening).
target_link_options(quibbo PRIVATE LINKER:-z,relro,-z,now)
if(quibbo_has_server)
  target_link_options(quibbo-server PRIVATE LINKER:-z,relro,-z,now)
  target_link_options(quibbo-ctl PRIVATE LINKER:-z,relro,-z,now)
endif()

# The desktop program.
install(TARGETS quibbo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quibbo)
install(FILES packaging/${QUIBBO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT quibbo)
install(FILES ${quibbo_data}/${QUIBBO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT quibbo)
foreach(size ${QUIBBO_ICON_SIZES})
  install(FILES ${quibbo_data}/icons/${size}x${size}/apps/${QUIBBO_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT quibbo)
endforeach()
install(FILES packaging/${QUIBBO_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT quibbo)
install(FILES ${quibbo_data}/quibbo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT quibbo)
install(FILES packaging/copyright ${quibbo_data}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quibbo COMPONENT quibbo)
install(FILES packaging/lintian/quibbo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT quibbo)

# The dedicated server, once it is part of the build.
if(quibbo_has_server)
  # quibbo-ctl moderates the server through its control socket: the same package.
  install(TARGETS quibbo-server quibbo-ctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT server)
  install(FILES ${quibbo_data}/quibbo-server.1.gz ${quibbo_data}/quibbo-ctl.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
  install(FILES packaging/copyright ${quibbo_data}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quibbo-server COMPONENT server)
  install(FILES packaging/lintian/quibbo-server
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT server)
  if(quibbo_has_unit)
    # Relative to the prefix: /usr/lib/systemd/system for the packages.
    install(FILES packaging/quibbo-server.service
            DESTINATION lib/systemd/system COMPONENT server)
    # The host's options for the unit, a conffile that upgrades keep.
    install(FILES packaging/quibbo-server.default RENAME quibbo-server
            DESTINATION /etc/default COMPONENT server)
    set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
        ${quibbo_packaging}/debian-server/conffiles ${quibbo_packaging}/debian-server/postinst
        ${quibbo_packaging}/debian-server/prerm ${quibbo_packaging}/debian-server/postrm)
    set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  endif()
endif()

# The video module for quibbo-server --timelapse, a package of its own: FFmpeg's libraries
# bring display libraries, which the server's package never pulls in.
set(quibbo_has_video FALSE)
if(quibbo_has_server AND TARGET quibbo-video)
  set(quibbo_has_video TRUE)
  install(TARGETS quibbo-video LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quibbo
          COMPONENT video)
  install(FILES packaging/copyright ${quibbo_data}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quibbo-server-video COMPONENT video)
endif()

# Debian packages, one per component, their dependencies read from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quibbo)
set(CPACK_PACKAGE_VENDOR "Quibbo developers")
set(CPACK_PACKAGE_CONTACT ${QUIBBO_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quibbo)
if(quibbo_has_server)
  list(APPEND CPACK_COMPONENTS_ALL server)
  if(TARGET quibbo-video)
    list(APPEND CPACK_COMPONENTS_ALL video)
  endif()
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUIBBO_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_QUIBBO_PACKAGE_NAME quibbo)
set(CPACK_DEBIAN_QUIBBO_PACKAGE_SECTION graphics)
# Qt's own buttons and dialogs in Japanese, and a font with Japanese glyphs: without one the
# captions and menus show empty boxes.
set(CPACK_DEBIAN_QUIBBO_PACKAGE_DEPENDS
    "qt6-translations-l10n, fonts-ipafont-gothic | fonts-noto-cjk | fonts-vlgothic | fonts-takao-gothic")
set(CPACK_COMPONENT_QUIBBO_DESCRIPTION
    "drawing chat: draw on one shared picture over the network
Quibbo is a drawing chat for the desktop: a few people draw on one shared
picture over TCP. One copy serves, relays every stroke to the others and
replays the picture so far to newcomers; the others join it. Four tools,
sixteen colours and three pen widths; the picture can be saved as PNG or
as a Windows bitmap.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quibbo-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "dedicated server for the Quibbo drawing chat
The server of the Quibbo drawing chat as a program of its own, for a
machine without a display: it relays every stroke to the other clients
and replays the picture so far to newcomers, logs what happens, and keeps
the room across restarts. quibbo-ctl lets the host list, kick and ban
peers and undo a Clear all through the server's control socket. A
systemd unit runs it as an unprivileged dynamic user.")

set(CPACK_DEBIAN_VIDEO_PACKAGE_NAME quibbo-server-video)
set(CPACK_DEBIAN_VIDEO_PACKAGE_SECTION video)
set(CPACK_DEBIAN_VIDEO_PACKAGE_DEPENDS "quibbo-server (= ${PROJECT_VERSION}-1)")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS quibbo-server-video)
set(CPACK_COMPONENT_VIDEO_DESCRIPTION
    "timelapse videos for the Quibbo drawing chat's server
The module quibbo-server loads to write a timelapse of a room's journal as
a WebM (VP9) or MP4 (H.264) video through FFmpeg's libraries. Without it
quibbo-server --timelapse writes animated GIFs and PNG frames.")

include(CPack)

add_subdirectory(tests/install)
