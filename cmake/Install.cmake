# cmake --install <build> --prefix P gives P/bin/vessa, the desktop entry, the
# hicolor icons, the AppStream metainfo, the man page and the documentation.
# Everything that names the application uses one id, VESSA_APP_ID.
include (GNUInstallDirs)

set (VESSA_APP_ID "com.zelvorlabs.Vessa")
set (_vessa_linux "${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux")
set (_vessa_debian "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian")
set (_vessa_generated "${CMAKE_BINARY_DIR}/packaging")
file (MAKE_DIRECTORY "${_vessa_generated}")

set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
              "${_vessa_linux}/make-icons.py" "${_vessa_linux}/vessa.1"
              "${_vessa_linux}/${VESSA_APP_ID}.metainfo.xml" "${_vessa_debian}/changelog")

# The changelog, the metainfo and the man page name the version this build is; a release that
# forgot one of them fails here rather than in lintian or in a software centre.
file (STRINGS "${_vessa_debian}/changelog" _vessa_changelog_top LIMIT_COUNT 1)
if (NOT _vessa_changelog_top MATCHES "^vessa \\(${PROJECT_VERSION}\\) ")
    message (FATAL_ERROR "packaging/debian/changelog does not begin with version ${PROJECT_VERSION}: ${_vessa_changelog_top}")
endif()
file (READ "${_vessa_linux}/${VESSA_APP_ID}.metainfo.xml" _vessa_metainfo)
if (NOT _vessa_metainfo MATCHES "<release version=\"${PROJECT_VERSION}\"")
    message (FATAL_ERROR "the metainfo has no <release> for version ${PROJECT_VERSION}")
endif()
file (STRINGS "${_vessa_linux}/vessa.1" _vessa_manual_top LIMIT_COUNT 1)
if (NOT _vessa_manual_top MATCHES "\"Vessa ${PROJECT_VERSION}\"")
    message (FATAL_ERROR "the man page names another version than ${PROJECT_VERSION}: ${_vessa_manual_top}")
endif()

# Man page and changelog as Debian keeps them: gzip -9 without a name or time stamp.
find_program (VESSA_GZIP gzip REQUIRED)
foreach (pair "${_vessa_linux}/vessa.1|vessa.1.gz" "${_vessa_debian}/changelog|changelog.gz")
    string (REPLACE "|" ";" pair "${pair}")
    list (GET pair 0 _vessa_in)
    list (GET pair 1 _vessa_out)
    execute_process (COMMAND "${VESSA_GZIP}" -9nc "${_vessa_in}"
                     OUTPUT_FILE "${_vessa_generated}/${_vessa_out}"
                     RESULT_VARIABLE _vessa_rc)
    if (NOT _vessa_rc EQUAL 0)
        message (FATAL_ERROR "gzip ${_vessa_in} failed")
    endif()
endforeach()

# The hicolor sizes, scaled from the 512 px icon.
set (VESSA_ICON_SIZES 16 22 24 32 48 64 128 256 512)
if (DEFINED VESSA_APP_ICON)
    execute_process (COMMAND "${VESSA_PYTHON}" "${_vessa_linux}/make-icons.py" "${VESSA_APP_ICON}"
                             "${_vessa_generated}/icons" "${VESSA_APP_ID}" ${VESSA_ICON_SIZES}
                     RESULT_VARIABLE _vessa_rc)
    if (NOT _vessa_rc EQUAL 0)
        message (FATAL_ERROR "scaling the application icon failed")
    endif()

    foreach (size IN LISTS VESSA_ICON_SIZES)
        install (FILES "${_vessa_generated}/icons/${size}x${size}/${VESSA_APP_ID}.png"
                 DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
    endforeach()
endif()

install (TARGETS vessa RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# An optimised build installs a stripped program, as Debian's dh_strip leaves it,
# and keeps its debug symbols in <build>/vessa.debug, linked by build id and
# debuglink, for gdb and crash reports.
if (CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$"
    AND CMAKE_OBJCOPY AND CMAKE_STRIP)
    install (CODE "
        set (_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vessa\")
        set (_debug \"${CMAKE_BINARY_DIR}/vessa.debug\")
        execute_process (COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug --compress-debug-sections \"\${_bin}\" \"\${_debug}\"
                         COMMAND_ERROR_IS_FATAL ANY)
        execute_process (COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded \"\${_bin}\"
                         COMMAND_ERROR_IS_FATAL ANY)
        execute_process (COMMAND \"${CMAKE_OBJCOPY}\" \"--add-gnu-debuglink=\${_debug}\" \"\${_bin}\"
                         COMMAND_ERROR_IS_FATAL ANY)
    ")
endif()
install (FILES "${_vessa_linux}/${VESSA_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install (FILES "${_vessa_linux}/${VESSA_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install (FILES "${_vessa_generated}/vessa.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install (FILES "${_vessa_debian}/copyright" "${_vessa_generated}/changelog.gz"
         DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vessa")
install (FILES "${_vessa_debian}/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
         RENAME vessa)

# The licence texts themselves for an install by hand; the Debian package has
# them in its copyright file (the GPL through /usr/share/common-licenses).
install (FILES "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vessa"
         COMPONENT licences)
foreach (licence montserrat-OFL.txt michroma-OFL.txt)
    if (EXISTS "${VESSA_ASSETS_DIR}/${licence}")
        install (FILES "${VESSA_ASSETS_DIR}/${licence}" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vessa"
                 COMPONENT licences)
    endif()
endforeach()
