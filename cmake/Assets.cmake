# Compiled-in fonts and pictures.
#
# Include after find_package(JUCE CONFIG REQUIRED). At configure time this
# fetches the fonts from the npm registry (assets/fetch-fonts.sh) and draws
# the pictures (assets/make-artwork.py) into ${CMAKE_BINARY_DIR}/assets, then
# defines the static library target `vessa_assets` (header VessaAssets.h,
# namespace VessaAssets). Each step runs again only when its outputs are
# missing or its script changed.
#
# Sets:
#   VESSA_ASSETS_DIR  folder holding the generated files
#   VESSA_APP_ICON    full path of the 512x512 application icon PNG
#
# Cache options:
#   VESSA_FONT_CACHE  where the npm tarballs are kept (share it between build
#                     folders to fetch only once)
#   VESSA_PYTHON      a Python with fontTools, PIL and numpy (Debian's)

include_guard (GLOBAL)

get_filename_component (_vessa_assets_src "${CMAKE_CURRENT_LIST_DIR}/../assets" ABSOLUTE)
set (VESSA_ASSETS_DIR "${CMAKE_BINARY_DIR}/assets")
set (VESSA_FONT_CACHE "${VESSA_ASSETS_DIR}/.npm-cache" CACHE PATH "Folder for the downloaded font packages")
# Debian's Python carries python3-fonttools and python3-pil; a python3 earlier on PATH may not.
set (VESSA_PYTHON "/usr/bin/python3" CACHE FILEPATH "Python used to cut the fonts and draw the pictures")

set (_vessa_font_script "${_vessa_assets_src}/fetch-fonts.sh")
set (_vessa_art_script "${_vessa_assets_src}/make-artwork.py")
set (_vessa_fonts montserrat460.ttf montserrat600.ttf montserrat700.ttf michroma.ttf)
set (_vessa_pictures appicon.png logo.png hero.jpg emblem.png)

# Editing either script makes the build configure again.
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vessa_font_script}" "${_vessa_art_script}")

function (_vessa_require_program var name package)
    find_program (${var} ${name})
    if (NOT ${var})
        message (FATAL_ERROR "Vessa assets: '${name}' was not found. Install the Debian package '${package}'.")
    endif()
endfunction()

function (_vessa_all_exist result)
    set (${result} TRUE PARENT_SCOPE)
    foreach (f IN LISTS ARGN)
        if (NOT EXISTS "${VESSA_ASSETS_DIR}/${f}")
            set (${result} FALSE PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

function (_vessa_stamp_matches result stamp_file expected)
    set (${result} FALSE PARENT_SCOPE)
    if (EXISTS "${stamp_file}")
        file (READ "${stamp_file}" previous)
        if (previous STREQUAL expected)
            set (${result} TRUE PARENT_SCOPE)
        endif()
    endif()
endfunction()

file (MAKE_DIRECTORY "${VESSA_ASSETS_DIR}")

# --- fonts -------------------------------------------------------------------
file (SHA256 "${_vessa_font_script}" _vessa_font_hash)
_vessa_all_exist (_vessa_fonts_present ${_vessa_fonts})
_vessa_stamp_matches (_vessa_fonts_current "${VESSA_ASSETS_DIR}/.fonts.stamp" "${_vessa_font_hash}")

if (NOT _vessa_fonts_present OR NOT _vessa_fonts_current)
    _vessa_require_program (VESSA_NPM npm npm)
    _vessa_require_program (VESSA_SH sh dash)
    _vessa_require_program (VESSA_WOFF2_DECOMPRESS woff2_decompress woff2)
    _vessa_require_program (VESSA_TAR tar tar)
    _vessa_require_program (VESSA_SHA256SUM sha256sum coreutils)
    if (NOT EXISTS "${VESSA_PYTHON}")
        message (FATAL_ERROR "Vessa assets: ${VESSA_PYTHON} was not found. Install the Debian package 'python3', or set VESSA_PYTHON.")
    endif()
    execute_process (COMMAND "${VESSA_PYTHON}" -c "import fontTools.varLib.instancer"
                     RESULT_VARIABLE _vessa_rc OUTPUT_QUIET ERROR_QUIET)
    if (NOT _vessa_rc EQUAL 0)
        message (FATAL_ERROR "Vessa assets: ${VESSA_PYTHON} cannot import fontTools. Install the Debian package 'python3-fonttools'.")
    endif()

    message (STATUS "Vessa assets: fetching fonts into ${VESSA_ASSETS_DIR}")
    foreach (f IN LISTS _vessa_fonts)
        file (REMOVE "${VESSA_ASSETS_DIR}/${f}")
    endforeach()
    file (REMOVE "${VESSA_ASSETS_DIR}/.fonts.stamp")
    execute_process (COMMAND "${CMAKE_COMMAND}" -E env "VESSA_PYTHON=${VESSA_PYTHON}"
                             "VESSA_NPM=${VESSA_NPM}" "VESSA_WOFF2_DECOMPRESS=${VESSA_WOFF2_DECOMPRESS}"
                             "${VESSA_SH}" "${_vessa_font_script}" "${VESSA_ASSETS_DIR}" "${VESSA_FONT_CACHE}"
                     RESULT_VARIABLE _vessa_rc
                     OUTPUT_VARIABLE _vessa_out
                     ERROR_VARIABLE _vessa_err)
    if (NOT _vessa_rc EQUAL 0)
        message (FATAL_ERROR "Vessa assets: fetching the fonts failed (${_vessa_rc}):\n${_vessa_out}${_vessa_err}")
    endif()
    file (WRITE "${VESSA_ASSETS_DIR}/.fonts.stamp" "${_vessa_font_hash}")
endif()

# --- pictures ----------------------------------------------------------------
# The lettering uses Michroma, so a new font file also redraws the pictures.
file (SHA256 "${_vessa_art_script}" _vessa_art_hash)
file (SHA256 "${VESSA_ASSETS_DIR}/michroma.ttf" _vessa_michroma_hash)
set (_vessa_art_hash "${_vessa_art_hash} ${_vessa_michroma_hash}")
_vessa_all_exist (_vessa_pictures_present ${_vessa_pictures})
_vessa_stamp_matches (_vessa_pictures_current "${VESSA_ASSETS_DIR}/.artwork.stamp" "${_vessa_art_hash}")

if (NOT _vessa_pictures_present OR NOT _vessa_pictures_current)
    execute_process (COMMAND "${VESSA_PYTHON}" -c "import numpy, PIL.ImageFont; PIL.ImageFont.core.getfont"
                     RESULT_VARIABLE _vessa_rc OUTPUT_QUIET ERROR_QUIET)
    if (NOT _vessa_rc EQUAL 0)
        message (FATAL_ERROR "Vessa assets: ${VESSA_PYTHON} cannot import numpy and PIL with FreeType. Install the Debian packages 'python3-numpy' and 'python3-pil'.")
    endif()

    message (STATUS "Vessa assets: drawing the pictures into ${VESSA_ASSETS_DIR}")
    file (REMOVE "${VESSA_ASSETS_DIR}/.artwork.stamp")
    execute_process (COMMAND "${VESSA_PYTHON}" "${_vessa_art_script}" "${VESSA_ASSETS_DIR}/michroma.ttf" "${VESSA_ASSETS_DIR}"
                     RESULT_VARIABLE _vessa_rc
                     OUTPUT_VARIABLE _vessa_out
                     ERROR_VARIABLE _vessa_err)
    if (NOT _vessa_rc EQUAL 0)
        message (FATAL_ERROR "Vessa assets: drawing the pictures failed (${_vessa_rc}):\n${_vessa_out}${_vessa_err}")
    endif()
    file (WRITE "${VESSA_ASSETS_DIR}/.artwork.stamp" "${_vessa_art_hash}")
endif()

# --- the binary-data target --------------------------------------------------
set (_vessa_asset_files)
foreach (f IN LISTS _vessa_fonts _vessa_pictures)
    list (APPEND _vessa_asset_files "${VESSA_ASSETS_DIR}/${f}")
endforeach()

juce_add_binary_data (vessa_assets NAMESPACE VessaAssets HEADER_NAME VessaAssets.h SOURCES ${_vessa_asset_files})

# JUCE's rule only watches its list of file names; re-encode when a file's content changes too.
add_custom_command (OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_vessa_assets/JuceLibraryCode/BinaryData1.cpp"
                    APPEND DEPENDS ${_vessa_asset_files})

set (VESSA_APP_ICON "${VESSA_ASSETS_DIR}/appicon.png")
