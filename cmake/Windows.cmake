# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake, see
# tools/build-windows.sh): libcurl on Schannel, libarchive, libsodium, serd, libpng and libjpeg
# built statically into VESSA_WINDOWS_DEPS; SHA-256 and AES from Windows CNG and
# the token through DPAPI, so no OpenSSL.
include_guard (GLOBAL)

set (VESSA_WINDOWS_DEPS "" CACHE PATH "Prefix with the cross-built libraries (tools/build-windows.sh)")

find_library (VESSA_CURL_LIBRARY NAMES libcurl.a curl REQUIRED)
find_library (VESSA_ARCHIVE_LIBRARY NAMES archive_static REQUIRED)
find_library (VESSA_PNG_LIBRARY NAMES libpng16.a png16 REQUIRED)
find_library (VESSA_JPEG_LIBRARY NAMES libjpeg.a jpeg REQUIRED)
find_library (VESSA_SODIUM_LIBRARY NAMES libsodium.a sodium REQUIRED)   # Ed25519 for the signed store metadata
find_library (VESSA_SERD_LIBRARY NAMES libserd-0.a serd-0 REQUIRED)     # the LV2 bundles' Turtle
find_library (VESSA_FREETYPE_LIBRARY NAMES libfreetype.a freetype REQUIRED)
find_library (VESSA_ZLIB_LIBRARY NAMES libz.a z REQUIRED)   # the static one: no zlib1.dll beside the exe
find_path (VESSA_WINDOWS_INCLUDE NAMES curl/curl.h REQUIRED)
find_path (VESSA_FREETYPE_INCLUDE NAMES ft2build.h PATH_SUFFIXES freetype2 REQUIRED)

add_library (vessa_windows_libraries INTERFACE)
target_include_directories (vessa_windows_libraries INTERFACE "${VESSA_WINDOWS_INCLUDE}" "${VESSA_FREETYPE_INCLUDE}")
target_compile_definitions (vessa_windows_libraries INTERFACE
    CURL_STATICLIB LIBARCHIVE_STATIC SODIUM_STATIC SERD_STATIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_link_libraries (vessa_windows_libraries INTERFACE
    "${VESSA_CURL_LIBRARY}" "${VESSA_ARCHIVE_LIBRARY}" "${VESSA_SODIUM_LIBRARY}" "${VESSA_SERD_LIBRARY}" "${VESSA_FREETYPE_LIBRARY}" "${VESSA_ZLIB_LIBRARY}"
    ws2_32 wldap32 crypt32 bcrypt secur32 iphlpapi normaliz advapi32 shell32 ole32 uuid version userenv rstrtmgr dxgi)

set (VESSA_WINDOWS_IMAGE_LIBRARIES vessa_windows_libraries "${VESSA_PNG_LIBRARY}" "${VESSA_JPEG_LIBRARY}" "${VESSA_ZLIB_LIBRARY}")
set (VESSA_PLATFORM_FOLDER windows)
set (VESSA_PLATFORM_LIBRARIES vessa_windows_libraries)

set (_vessa_windows_packaging "${CMAKE_CURRENT_LIST_DIR}/../packaging/windows")

# The same commit builds the same bytes: no link time in the PE headers, and no
# folder of this machine in the objects (the sources and the build folder are
# named by fixed names). tools/build-windows.sh fixes SOURCE_DATE_EPOCH for __DATE__
# and the fonts, and names the commit's time for the files in the zip.
add_link_options (-Wl,--no-insert-timestamp)
add_compile_options ("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/vessa>"
                     "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=/vessa-build>")
set (VESSA_PACKAGE_TIME 0 CACHE STRING "The time of the files in vessa-windows.zip, in seconds since 1970")

# The client as Windows wants it: a GUI program (no console of its own) with the
# manifest (asInvoker, common controls 6) and its file-version resource.
function (vessa_windows_executable target)
    configure_file ("${_vessa_windows_packaging}/vessa.manifest" "${CMAKE_CURRENT_BINARY_DIR}/vessa.manifest" @ONLY)
    get_target_property (VESSA_ICON_FILE ${target} JUCE_ICON_FILE)
    configure_file ("${_vessa_windows_packaging}/vessa-version.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/vessa-version.rc" @ONLY)
    configure_file ("${_vessa_windows_packaging}/vessa.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/vessa-resources.rc" @ONLY)
    target_sources (${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/vessa-resources.rc")
    # JUCE's own resources.rc has an en-US version block without a product version;
    # vessa-resources.rc holds the version block and JUCE's icon in its place.
    get_target_property (generated ${target} JUCE_GENERATED_SOURCES_DIRECTORY)
    set_source_files_properties ("${generated}/resources.rc" PROPERTIES HEADER_FILE_ONLY TRUE)
    set_source_files_properties ("${CMAKE_CURRENT_BINARY_DIR}/vessa-resources.rc" PROPERTIES
        OBJECT_DEPENDS "${generated}/icon.ico;${CMAKE_CURRENT_BINARY_DIR}/vessa-version.rc")
    set_target_properties (${target} PROPERTIES WIN32_EXECUTABLE TRUE)
    # Stripped by the linker, which writes no time stamp; strip itself would write one.
    target_link_options (${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-s>")
endfunction()

# vessa-windows.zip: vessa.exe (static: it needs only Windows' own DLLs; stripped
# when it links) and the licences of everything linked into it.
function (vessa_windows_zip target)
    set (stage "${CMAKE_CURRENT_BINARY_DIR}/vessa-windows")
    set (zip "${CMAKE_CURRENT_BINARY_DIR}/vessa-windows.zip")
    set (licences "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")

    foreach (licence montserrat-OFL.txt michroma-OFL.txt)
        list (APPEND licences "${VESSA_ASSETS_DIR}/${licence}")
    endforeach()

    file (GLOB library_licences "${VESSA_WINDOWS_DEPS}/licences/*")
    list (APPEND licences ${library_licences})

    # The zip names its files in a fixed order, each with the commit's time
    # (packaging/windows/make-zip.py).
    set (entries vessa.exe)
    foreach (licence IN LISTS licences)
        get_filename_component (name "${licence}" NAME)
        list (APPEND entries "licencas/${name}")
    endforeach()
    list (SORT entries)

    add_custom_target (vessa_windows_zip
        COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}" "${zip}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}/licencas"
        COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${target}>" "${stage}/vessa.exe"
        COMMAND "${CMAKE_COMMAND}" -E copy ${licences} "${stage}/licencas/"
        COMMAND "${VESSA_PYTHON}" "${_vessa_windows_packaging}/make-zip.py" "${zip}" "${VESSA_PACKAGE_TIME}" "${stage}" ${entries}
        DEPENDS ${target}
        COMMENT "Empacotando vessa-windows.zip"
        VERBATIM)
endfunction()

# The client's installer (packaging/windows/vessa.nsi, built with Debian's makensis)
# from a folder that holds vessa.exe and licencas/, as the zip's does.
set (VESSA_CLIENT_INSTALLER_SCRIPT "${_vessa_windows_packaging}/vessa.nsi")
find_program (VESSA_MAKENSIS makensis)

# unins000.exe, which runs the NSIS uninstaller and waits for it
# (packaging/windows/UninstallLauncher.cpp). Made once, for every installer.
function (vessa_windows_uninstall_launcher)
    if (TARGET vessa_uninstall_launcher)
        return()
    endif()

    get_target_property (VESSA_ICON_FILE vessa JUCE_ICON_FILE)
    configure_file ("${_vessa_windows_packaging}/uninstall-launcher.rc.in"
                    "${CMAKE_BINARY_DIR}/uninstall-launcher.rc" @ONLY)
    add_executable (vessa_uninstall_launcher WIN32 "${_vessa_windows_packaging}/UninstallLauncher.cpp"
                    "${CMAKE_BINARY_DIR}/uninstall-launcher.rc")
    set_target_properties (vessa_uninstall_launcher PROPERTIES OUTPUT_NAME unins000)
    set_source_files_properties ("${CMAKE_BINARY_DIR}/uninstall-launcher.rc" PROPERTIES OBJECT_DEPENDS "${VESSA_ICON_FILE}")
    target_compile_definitions (vessa_uninstall_launcher PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_options (vessa_uninstall_launcher PRIVATE -municode -s)
    add_dependencies (vessa_uninstall_launcher vessa)
endfunction()

function (vessa_windows_installer name stage setup)
    # The client's own icon, which JUCE makes from the PNG when it builds vessa.
    get_target_property (generated vessa JUCE_GENERATED_SOURCES_DIRECTORY)
    set (icon "${generated}/icon.ico")
    vessa_windows_uninstall_launcher()
    if (NOT VESSA_MAKENSIS)
        message (FATAL_ERROR "makensis not found: install Debian's nsis (tools/build-windows.sh does)")
    endif()

    add_custom_target (${name}
        COMMAND "${VESSA_MAKENSIS}" -V2 "-DVERSION=${PROJECT_VERSION}" "-DSTAGE=${stage}" "-DOUTFILE=${setup}"
                "-DICON=${icon}" "-DLAUNCHER=$<TARGET_FILE:vessa_uninstall_launcher>" "${VESSA_CLIENT_INSTALLER_SCRIPT}"
        DEPENDS "${VESSA_CLIENT_INSTALLER_SCRIPT}" vessa_uninstall_launcher
        BYPRODUCTS "${setup}"
        COMMENT "Compilando o instalador ${setup}"
        VERBATIM)
    add_dependencies (${name} vessa vessa_uninstall_launcher)
endfunction()
